import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import Button from './Button.svelte';

let component: ReturnType<typeof mount> | undefined;
afterEach(() => {
  if (component) unmount(component);
  component = undefined;
  document.body.innerHTML = '';
});

function render(props: Record<string, unknown>) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  component = mount(Button, { target, props });
  flushSync();
  return target.querySelector('button')!;
}

describe('Button', () => {
  it('clicks and announces the given text', () => {
    const onClick = vi.fn();
    const button = render({ onClick, announceOnClick: '保存しました', ariaLabel: '保存' });
    button.click();
    expect(onClick).toHaveBeenCalledOnce();
    expect(document.querySelector('[aria-live="polite"]')?.textContent).toBe('保存しました');
    expect(button.getAttribute('aria-label')).toBe('保存');
    expect(button.getAttribute('type')).toBe('button');
  });

  it.each([
    [{ disabled: true }, { 'aria-disabled': 'true', tabindex: '-1', 'aria-busy': 'false' }],
    [{ loading: true }, { 'aria-disabled': 'false', tabindex: null, 'aria-busy': 'true' }]
  ])('ignores clicks while %o', (state, attributes) => {
    const onClick = vi.fn();
    const button = render({ onClick, ...state });
    button.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(onClick).not.toHaveBeenCalled();
    for (const [name, value] of Object.entries(attributes)) expect(button.getAttribute(name)).toBe(value);
  });

  it('shows the spinner text and announces while loading', () => {
    const button = render({ loading: true });
    expect(button.querySelector('.sr-only')?.textContent).toBe('読み込み中');
    expect([...document.querySelectorAll('[aria-live="polite"]')].map((e) => e.textContent)).toContain('読み込み中です');
  });
});
