import { CATEGORIES } from './fixtures';

/** The pages' fixed clock: Wednesday 12 March 2025, 14:30 in Tokyo. */
export const NOW = '2025-03-12T14:30:00+09:00';

const category = (id: number | null) => {
  const c = CATEGORIES.find((x) => x.id === id);
  return c ? { category_id: c.id, category_name: c.name, category_type: c.category_type, unit: c.unit, category_color: c.color } : {};
};

let nextId = 100;
/** A history record as the command sends it (absent optional fields left out). */
export function rec(day: number, time: string, action: string, categoryId: number | null, more: Record<string, unknown> = {}) {
  const date = `2025-03-${String(day).padStart(2, '0')}`;
  const datetime = `${date}T${time}:00+09:00`;
  const fields = {
    id: nextId++,
    action,
    date,
    memo: '',
    ...category(categoryId),
    datetime,
    created_at: datetime,
    updated_at: datetime,
    ...more
  };
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== null && value !== undefined));
}

export const history = (records: unknown[]) => ({ ok: { success: true, records } });
