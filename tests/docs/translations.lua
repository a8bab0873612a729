-- Each English document a script author reads and its Japanese version, with
-- the headings that answer each other. Every heading of either document must
-- be listed here, so that a section added to one without the other, or a
-- heading renamed on one side only, fails docs.readmes; japanese_only names
-- the headings the Japanese version has on top (none is left unaccounted for);
-- same_code, that its Lua blocks are the English ones, comments translated.
return {
  {
    english = "README.md",
    japanese = "README.ja.md",
    sections = {
      { "# kest_anm", "# kest_anm" },
      { "## Try it", "## 5 行のスクリプト" },
      { "## Pixel buffers and colours", "## ピクセルバッファと色" },
      { "## `kest.anm.ReduceColor(mode, palette, buffer, width, height)`",
        "## `kest.anm.ReduceColor(mode, palette, buffer, width, height)`" },
      { "## `kest.anm.ColorEmboss(colour1, colour2, buffer, map, width, height)`",
        "## `kest.anm.ColorEmboss(colour1, colour2, buffer, map, width, height)`" },
      { "## Errors", "## エラー" },
      { "### Matching a message", "### エラーを見分ける" },
      { "### A function named '?'", "### 関数名が '?' になる" },
      { "## Common mistakes", "## よくある間違い" },
      { "### Mode 1 is not a dither", "### モード 1 はディザではない" },
      { "## What a script can rely on", "## スクリプトが頼れること" },
      { "## Installing", "## インストール（Linux）" },
      { "### With LuaRocks", "### LuaRocks" },
      { "### With CMake", "### CMake とソースからのビルド" },
      { "### On Windows", "## Windows で使う" },
      { "#### Which zip", "### どちらの zip を使うか" },
      { "#### What the zip holds", "### zip の中身" },
      { "#### Where kest_anm.dll goes", "### kest_anm.dll を置く場所" },
      { "#### A DLL of the other bitness", "### 32 ビットと 64 ビットを取り違えたとき" },
      { "## Use in a host", "## ホストでの使い方" },
      { "## kest-host", "## kest-host" },
      { "## More", "## そのほかの文書" },
    },
    japanese_only = { "## 何ができるか" },
  },
  {
    english = "docs/kest-host.md",
    japanese = "docs/kest-host.ja.md",
    same_code = true,
    sections = {
      { "# kest-host", "# kest-host" },
      { "## Command line", "## コマンドライン" },
      { "## Error reports in the terminal's encoding", "## エラー表示と端末の文字コード" },
      { "## The `image` library", "## `image` ライブラリ" },
      { "### Files", "### ファイル" },
      { "### Folders", "### フォルダ" },
      { "### Crops, pastes and greys", "### 切り抜き・貼り付け・グレー化" },
      { "### Palettes", "### パレット" },
      { "## kest_image: the library in lua5.1 and luajit", "## kest_image: lua5.1 と luajit から使う" },
      { "## On Windows", "## Windows では" },
      { "### Japanese file names", "### 日本語のファイル名" },
      { "### Messages on the console", "### コンソールのメッセージ" },
      { "## LuaJIT FFI", "## LuaJIT FFI" },
      { "## Examples and gallery", "## 作例とギャラリー" },
    },
    japanese_only = {},
  },
  {
    english = "docs/recipes.md",
    japanese = "docs/recipes.ja.md",
    same_code = true,
    sections = {
      { "# Recipes", "# レシピ" },
      { "## Duotone: a gradient map in one call", "## デュオトーン: 1 回の呼び出しでグラデーションマップ" },
      { "## A three-colour gradient map in two calls", "## 3 色のグラデーションマップを 2 回の呼び出しで" },
    },
    japanese_only = {},
  },
}
