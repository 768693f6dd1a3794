// Placeholder page used until the real web build exists.
export function describe(bridge) {
	return bridge ? 'ネイティブブリッジ接続済み' : 'ネイティブブリッジなし';
}
