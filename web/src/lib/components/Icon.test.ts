import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount, type ComponentProps } from 'svelte';
import Icon from './Icon.svelte';

let component: ReturnType<typeof mount> | undefined;
afterEach(() => {
  if (component) unmount(component);
  component = undefined;
  document.body.innerHTML = '';
});

const LINE = ['fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin'];

// Each shape with the line it is drawn with, whether set on itself or on the svg.
function drawn(props: ComponentProps<typeof Icon>) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  component = mount(Icon, { target, props });
  flushSync();
  const svg = target.querySelector('svg')!;
  const own = (el: Element) => Object.fromEntries([...el.attributes].map((a) => [a.name, a.value]));
  const frame = Object.fromEntries(Object.entries(own(svg)).filter(([name]) => !LINE.includes(name)));
  const shapes = [...svg.children].map((shape) => ({
    tag: shape.tagName,
    ...Object.fromEntries(LINE.map((name) => [name, shape.getAttribute(name) ?? svg.getAttribute(name)])),
    ...own(shape)
  }));
  return { frame, shapes };
}

const line = (stroke: string, width: string) => ({
  fill: 'none',
  stroke,
  'stroke-width': width,
  'stroke-linecap': 'round',
  'stroke-linejoin': 'round'
});

describe('Icon', () => {
  it.each<[string, ComponentProps<typeof Icon>, string, Record<string, string>[]]>([
    [
      'the calendar button',
      { name: 'calendar' },
      '18',
      [
        { tag: 'rect', ...line('currentColor', '2'), x: '3', y: '4', width: '18', height: '18', rx: '2' },
        { tag: 'path', ...line('currentColor', '2'), d: 'M16 2v4M8 2v4M3 10h18' }
      ]
    ],
    [
      'a day of the week done',
      { name: 'check', size: 14, stroke: '#fff', strokeWidth: 3.5 },
      '14',
      [{ tag: 'path', ...line('#fff', '3.5'), d: 'M5 12.5l4.5 4.5L19 7.5' }]
    ],
    ['a category row', { name: 'check', size: 16 }, '16', [{ tag: 'path', ...line('currentColor', '2.5'), d: 'M5 12.5l4.5 4.5L19 7.5' }]],
    ['an add button', { name: 'plus' }, '18', [{ tag: 'path', ...line('currentColor', '2.5'), d: 'M12 5v14M5 12h14' }]],
    ['a filled one', { name: 'play' }, '18', [{ tag: 'path', ...line('currentColor', '2'), fill: 'currentColor', d: 'M7 4.5v15l12-7.5z' }]]
  ])('draws the icon of %s', (_case, props, size, shapes) => {
    expect(drawn(props)).toEqual({
      frame: { viewBox: '0 0 24 24', 'aria-hidden': 'true', width: size, height: size },
      shapes
    });
  });
});
