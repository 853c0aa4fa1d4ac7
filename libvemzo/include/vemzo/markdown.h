// Markdown as the help mark-up of the program's text windows: what package
// help texts written in Markdown look like when shown.
#pragma once

// The mark-up of md (UTF-8 Markdown): "#" headings, **bold**, *italic* or
// _italic_, `code`, fenced and indented code blocks, "-"/"*"/"+" and numbered
// list items, [text](url) links and paragraphs (lines joined); a list item
// ends its paragraph. A double quote inside an element becomes a single one
// (it would end the element). A new g_malloc'd string; NULL for NULL.
char *md_to_vemzo(const char *md);
