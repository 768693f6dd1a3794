import { describe, expect, it } from 'vitest';
import { categoriesReply, signedIn } from './fixtures';
import { useBrowser, type Call, type FakePage, type Replies } from './harness';

const browser = useBrowser();

async function openCategories(replies: Replies = {}): Promise<FakePage> {
  const opened = await browser.current.open('/category', { ...signedIn(), ...replies });
  await opened.page.getByRole('heading', { name: /時間タイプ/ }).waitFor();
  await opened.page.locator('.spinner-wrap').waitFor({ state: 'detached' });
  return opened;
}

const callsOf = async (p: FakePage, cmd: string): Promise<Call[]> => (await p.calls()).filter((c) => c.cmd === cmd);
// Key order matters to the native reader's log lines; compare the JSON text, not just the shape.
const argsJson = (call: Call | undefined) => JSON.stringify(call?.args);

const dialog = (p: FakePage) => p.page.getByRole('dialog');
const row = (p: FakePage, name: string) => p.page.locator('li.category-row', { hasText: name });

describe('category page', () => {
  it('lists each type in its own section, in the order received', async () => {
    const p = await openCategories();
    const names = await p.page.locator('.category-name').allTextContents();
    expect(names).toEqual(['仕事', '読書', '散歩']);
    expect(await p.page.locator('section').nth(1).locator('.category-name').allTextContents()).toEqual(['読書', '散歩']);
    await p.page.screenshot({ path: 'test-results/category.png' });
    await p.page.close();
  });

  it('shows the empty texts and still opens the create dialog', async () => {
    const p = await openCategories({ get_categories: categoriesReply([]) });
    await p.page.getByText('時間タイプのカテゴリーはまだありません').waitFor();
    await p.page.getByText('単発タイプのカテゴリーはまだありません').waitFor();
    await p.page.getByRole('button', { name: '単発タイプのカテゴリーを追加' }).click();
    await dialog(p).getByRole('heading', { name: '単発タイプを追加' }).waitFor();
    await p.page.close();
  });

  it('creates a duration category with sort order 0, the chosen colour and unit, then fetches again', async () => {
    const p = await openCategories({ create_category: { ok: { success: true, message: 'ok' } } });
    await p.page.getByRole('button', { name: '時間タイプのカテゴリーを追加' }).click();
    const d = dialog(p);
    await d.getByRole('heading', { name: '時間タイプを追加' }).waitFor();
    expect(await d.getByRole('button', { name: 'ブルー' }).getAttribute('aria-pressed')).toBe('true');
    expect(await d.getByLabel('単位').inputValue()).toBe('時間');
    await d.getByPlaceholder('カテゴリー名を入力').fill('  勉強  ');
    await d.getByLabel('単位').selectOption('分');
    await d.getByRole('button', { name: 'グリーン' }).click();
    await p.page.screenshot({ path: 'test-results/category-create.png' });
    await d.getByRole('button', { name: '追加', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    const [create] = await callsOf(p, 'create_category');
    expect(argsJson(create)).toBe(JSON.stringify({ name: '勉強', categoryType: 'duration', color: '#34c759', sortOrder: 0, unit: '分' }));
    expect(await callsOf(p, 'get_categories')).toHaveLength(2);
    await p.page.close();
  });

  it('creates a one-shot category with its unit trimmed', async () => {
    const p = await openCategories({ create_category: { ok: { success: true } } });
    await p.page.getByRole('button', { name: '単発タイプのカテゴリーを追加' }).click();
    const d = dialog(p);
    await d.getByPlaceholder('カテゴリー名を入力').fill('腕立て');
    await d.getByPlaceholder('例: ページ、回、個').fill(' 回 ');
    await d.getByRole('button', { name: '追加', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    const [create] = await callsOf(p, 'create_category');
    expect(argsJson(create)).toBe(JSON.stringify({ name: '腕立て', categoryType: 'one_shot', color: '#007aff', sortOrder: 0, unit: '回' }));
    await p.page.close();
  });

  it('refuses blank fields with their texts and keeps the save button disabled', async () => {
    const p = await openCategories();
    await p.page.getByRole('button', { name: '単発タイプのカテゴリーを追加' }).click();
    const d = dialog(p);
    const save = d.getByRole('button', { name: '追加', exact: true });
    const nameField = d.getByPlaceholder('カテゴリー名を入力');
    await nameField.fill('   ');
    expect(await save.isDisabled()).toBe(true);
    await nameField.press('Enter');
    await d.getByText('カテゴリー名を入力してください').waitFor();
    await nameField.fill('腕立て');
    expect(await save.isDisabled()).toBe(true);
    await nameField.press('Enter');
    await d.getByText('単位を入力してください').waitFor();
    expect(await callsOf(p, 'create_category')).toHaveLength(0);
    await p.page.close();
  });

  it('keeps an off-palette colour when editing without touching the swatches', async () => {
    const p = await openCategories({ update_category: { ok: { success: true } } });
    await row(p, '読書').getByRole('button', { name: '編集' }).click();
    const d = dialog(p);
    await d.getByRole('heading', { name: 'カテゴリーを編集' }).waitFor();
    expect(await d.getByPlaceholder('カテゴリー名を入力').inputValue()).toBe('読書');
    expect(await d.getByPlaceholder('例: ページ、回、個').inputValue()).toBe('ページ');
    expect(await d.locator('[aria-pressed="true"]').count()).toBe(0);
    await d.getByRole('button', { name: '保存', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    const [update] = await callsOf(p, 'update_category');
    expect(argsJson(update)).toBe(JSON.stringify({ id: 2, name: '読書', color: '#123456', sortOrder: 3, unit: 'ページ' }));
    await p.page.close();
  });

  it('edits a category without colour from the default colour', async () => {
    const p = await openCategories({ update_category: { ok: { success: true } } });
    await row(p, '散歩').getByRole('button', { name: '編集' }).click();
    const d = dialog(p);
    expect(await d.getByRole('button', { name: 'ブルー' }).getAttribute('aria-pressed')).toBe('true');
    await d.getByPlaceholder('例: ページ、回、個').fill('km');
    await d.getByRole('button', { name: '保存', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    const [update] = await callsOf(p, 'update_category');
    expect(argsJson(update)).toBe(JSON.stringify({ id: 3, name: '散歩', color: '#007aff', sortOrder: 0, unit: 'km' }));
    await p.page.close();
  });

  it('keeps the dialog open with the message and a toast when an update is refused', async () => {
    const p = await openCategories({
      update_category: { ok: { success: false, message: '名前が重複しています', error: 'DUPLICATE' } }
    });
    await row(p, '仕事').getByRole('button', { name: '編集' }).click();
    const d = dialog(p);
    await d.getByRole('button', { name: '保存', exact: true }).click();
    await d.getByText('名前が重複しています').waitFor();
    await p.page.locator('.toast', { hasText: 'カテゴリーの更新に失敗しました' }).waitFor();
    await p.page.close();
  });

  it('deletes a row without fetching again', async () => {
    const p = await openCategories({ delete_category: { ok: { success: true } } });
    await row(p, '仕事').getByRole('button', { name: '削除' }).click();
    const d = dialog(p);
    await d.getByText('このカテゴリーを削除しますか？この操作は取り消せません。').waitFor();
    await d.getByRole('button', { name: '削除', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    await row(p, '仕事').waitFor({ state: 'detached' });
    expect(argsJson((await callsOf(p, 'delete_category'))[0])).toBe(JSON.stringify({ id: 1 }));
    expect(await callsOf(p, 'get_categories')).toHaveLength(1);
    await p.page.close();
  });

  it.each([
    ['an unsuccessful result', { ok: { success: false, error: 'HTTPエラー 404' } }, 'カテゴリーの削除に失敗しました'],
    [
      'a network failure',
      { reject: 'error sending request for url (https://127.0.0.1/)' },
      'ネットワークエラーが発生しました。接続を確認してください。'
    ]
  ])('closes the dialog and keeps the row after %s', async (_case, reply, toast) => {
    const p = await openCategories({ delete_category: reply as Replies[string] });
    await row(p, '読書').getByRole('button', { name: '削除' }).click();
    await dialog(p).getByRole('button', { name: '削除', exact: true }).click();
    await dialog(p).waitFor({ state: 'detached' });
    await p.page.locator('.toast', { hasText: toast }).waitFor();
    expect(await row(p, '読書').count()).toBe(1);
    await p.page.close();
  });

  it('shows user texts as text and uses only #hex colours', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    const p = await openCategories({
      get_categories: categoriesReply([
        { id: 9, name: hostile, category_type: 'duration', color: 'red;background-image:url(x)', unit: '時間', sort_order: 0 }
      ])
    });
    expect(await p.page.locator('.category-name').textContent()).toBe(hostile);
    expect(await p.page.evaluate(() => (window as any).__pwned)).toBeUndefined();
    const dot = await row(p, 'img')
      .locator('.dot')
      .evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(dot).toBe('rgb(136, 136, 136)');
    await p.page.close();
  });
});
