// The small Markdown dialect of pack news, parsed into a tree of plain records that the
// renderer turns into elements. Nothing here produces markup text: every piece of the
// source ends up as a text node, and only http and https addresses become links.
import { isOutsideAddress } from './outside.js';

// ---- inline ----

// The alternatives in their order of preference; the earliest match in the text wins,
// and at one position the first alternative that matches.
const INLINE = new RegExp(
  [
    // The address may hold balanced parentheses, one level deep: (…/Foo_(bar)).
    /\[([^\]\n]+)\]\(((?:[^()\s]|\([^()\s]*\))+)\)/.source, // 1 text, 2 address
    /`([^`\n]+)`/.source, // 3 code
    /\*\*([^*]+?)\*\*/.source, // 4 bold
    /__([^_]+?)__/.source, // 5 bold
    /~~([^~]+?)~~/.source, // 6 struck through
    /\*([^*\n]+?)\*/.source, // 7 italic
    /(?<![\p{L}\p{N}_])_([^_\n]+?)_(?![\p{L}\p{N}_])/.source, // 8 italic, not inside a word
  ].join('|'),
  'gu',
);

function pushText(out, text) {
  if (!text) return;
  const last = out[out.length - 1];
  if (last?.type === 'text') last.text += text;
  else out.push({ type: 'text', text });
}

export function parseInline(text) {
  const out = [];
  const source = String(text ?? '');
  let at = 0;
  // A scanner of its own: the children of a match are parsed while this one runs.
  const scanner = new RegExp(INLINE.source, INLINE.flags);
  for (let m = scanner.exec(source); m; m = scanner.exec(source)) {
    pushText(out, source.slice(at, m.index));
    if (m[1] !== undefined) {
      const children = parseInline(m[1]);
      if (isOutsideAddress(m[2])) out.push({ type: 'link', href: m[2], children });
      else for (const child of children) child.type === 'text' ? pushText(out, child.text) : out.push(child);
    } else if (m[3] !== undefined) {
      out.push({ type: 'code', text: m[3] });
    } else if (m[4] !== undefined || m[5] !== undefined) {
      out.push({ type: 'strong', children: parseInline(m[4] ?? m[5]) });
    } else if (m[6] !== undefined) {
      out.push({ type: 'del', children: parseInline(m[6]) });
    } else {
      out.push({ type: 'em', children: parseInline(m[7] ?? m[8]) });
    }
    at = m.index + m[0].length;
  }
  pushText(out, source.slice(at));
  return out;
}

// ---- blocks ----

const FENCE = /^```/;
const RULE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const HEADING = /^(#{1,4}) (.*)$/;
const QUOTE = /^>/;
const BULLET = /^\s*[-*+] (.*)$/;
const NUMBERED = /^\s*(\d+)\. (.*)$/;
const CHECK = /^\[([ xX])\] (.*)$/;
const SEPARATOR_CELL = /^:?-+:?$/;

const isBlank = (line) => line.trim() === '';

export function normaliseMarkdown(text) {
  return String(text ?? '').replace(/\r\n/g, '\n').trim();
}

function tableCells(line) {
  let inner = line.trim();
  if (inner.startsWith('|')) inner = inner.slice(1);
  if (inner.endsWith('|')) inner = inner.slice(0, -1);
  return inner.split('|').map((cell) => cell.trim());
}

function isSeparatorRow(line) {
  if (line === undefined || !line.includes('-')) return false;
  return tableCells(line).every((cell) => SEPARATOR_CELL.test(cell));
}

function startsTable(lines, i) {
  return lines[i].includes('|') && isSeparatorRow(lines[i + 1]);
}

function startsBlock(lines, i) {
  const line = lines[i];
  return (
    FENCE.test(line) ||
    RULE.test(line.trim()) ||
    HEADING.test(line) ||
    startsTable(lines, i) ||
    QUOTE.test(line) ||
    BULLET.test(line) ||
    NUMBERED.test(line)
  );
}

function headingLevel(marks) {
  return Math.min(marks.length, 3);
}

function listItem(text) {
  const check = CHECK.exec(text);
  if (!check) return { check: null, children: parseInline(text) };
  return { check: check[1] !== ' ', children: parseInline(check[2]) };
}

// The blocks of a news body: code, rule, heading, table, quote, list, paragraph.
export function parseMarkdown(text) {
  const source = normaliseMarkdown(text);
  if (!source) return [];
  const lines = source.split('\n');
  const blocks = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (isBlank(line)) {
      i += 1;
      continue;
    }
    if (FENCE.test(line)) {
      let end = i + 1;
      while (end < lines.length && !FENCE.test(lines[end])) end += 1;
      blocks.push({ type: 'code', text: lines.slice(i + 1, end).join('\n') });
      i = end + 1;
      continue;
    }
    if (RULE.test(line.trim())) {
      blocks.push({ type: 'rule' });
      i += 1;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ type: 'heading', level: headingLevel(heading[1]), children: parseInline(heading[2]) });
      i += 1;
      continue;
    }
    if (startsTable(lines, i)) {
      const header = tableCells(line);
      const rows = [];
      i += 2;
      while (i < lines.length && lines[i].includes('|') && !isBlank(lines[i])) {
        const cells = tableCells(lines[i]);
        rows.push(header.map((_, c) => parseInline(cells[c] ?? '')));
        i += 1;
      }
      blocks.push({ type: 'table', header: header.map((cell) => parseInline(cell)), rows });
      continue;
    }
    if (QUOTE.test(line)) {
      const quoted = [];
      while (i < lines.length && QUOTE.test(lines[i])) {
        quoted.push(lines[i].replace(/^> ?/, ''));
        i += 1;
      }
      blocks.push({ type: 'quote', children: parseInline(quoted.join('\n')) });
      continue;
    }
    if (BULLET.test(line) || NUMBERED.test(line)) {
      const ordered = !BULLET.test(line);
      const pattern = ordered ? NUMBERED : BULLET;
      const items = [];
      const start = ordered ? Number(NUMBERED.exec(line)[1]) : null;
      while (i < lines.length && pattern.test(lines[i])) {
        const m = pattern.exec(lines[i]);
        items.push(listItem(ordered ? m[2] : m[1]));
        i += 1;
      }
      blocks.push(ordered ? { type: 'list', ordered, start, items } : { type: 'list', ordered, items });
      continue;
    }
    const paragraph = [line];
    i += 1;
    while (i < lines.length && !isBlank(lines[i]) && !startsBlock(lines, i)) {
      paragraph.push(lines[i]);
      i += 1;
    }
    blocks.push({ type: 'paragraph', children: parseInline(paragraph.join('\n')) });
  }
  return blocks;
}

// The overview shows a body whole when it is short; a longer one offers "Читать полностью →".
export const NEWS_SHORT_CHARS = 220;
export const NEWS_SHORT_LINES = 6;

export function newsBodyIsLong(body) {
  const text = normaliseMarkdown(body);
  if (!text) return false;
  return [...text].length > NEWS_SHORT_CHARS || text.split('\n').length > NEWS_SHORT_LINES;
}
