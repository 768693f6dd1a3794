/** A random id of exactly 7 base-36 characters. */
export function shortId(): string {
  let id = '';
  for (let i = 0; i < 7; i++) id += Math.floor(Math.random() * 36).toString(36);
  return id;
}
