export { MarkdownView } from "./markdown-view";
export { parseMarkdownBlocks, safeLinkUrl, type MarkdownBlock } from "./blocks";
export { openLinkExternally, renderInline } from "./inline";
