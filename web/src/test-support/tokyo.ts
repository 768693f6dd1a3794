// Dates in these tests are read in the product's time zone. Import this first in a test file.
process.env.TZ = 'Asia/Tokyo';

/** A history record with the fields the pages read; the rest filled in. */
export function historyRecord(fields: Partial<import('$lib/records').HistoryRecord> & { datetime: string }) {
  return {
    id: 1,
    action: 'in',
    date: fields.datetime.slice(0, 10),
    memo: '',
    created_at: fields.datetime,
    updated_at: fields.datetime,
    ...fields
  };
}
