export type Politeness = 'polite' | 'assertive' | 'off';

/** Tells screen readers a text through a short-lived live region. */
export function announce(text: string, politeness: Politeness = 'polite'): void {
  if (typeof document === 'undefined') return;
  const region = document.createElement('div');
  region.setAttribute('aria-live', politeness);
  region.setAttribute('aria-atomic', 'true');
  region.className = 'sr-only';
  region.textContent = text;
  document.body.appendChild(region);
  setTimeout(() => region.remove(), 1000);
}
