import test from 'node:test';
import assert from 'node:assert/strict';
import { newsBodyIsLong, parseInline, parseMarkdown } from '../../../ui/src/lib/markdown.js';

const text = (t) => ({ type: 'text', text: t });

test('blocks: every kind, in order, with blank lines between them', () => {
  const source = [
    '# Обновление 1.2',
    '## Что нового',
    '#### Мелочи',
    '##### не заголовок',
    '',
    'Первая строка',
    'вторая строка',
    '---',
    '```',
    '**не жирный**',
    '  отступ',
    '```',
    '> цитата',
    '>вторая',
    '- пункт',
    '* [x] сделано',
    '+ [ ] не сделано',
    '1. раз',
    '2. два',
    '| Мод | Версия |',
    '|:--|--:|',
    '| JEI | 15 |',
    '| Create |',
    'после таблицы',
  ].join('\r\n');
  const blocks = parseMarkdown(source);
  assert.deepEqual(
    blocks.map((b) => b.type),
    ['heading', 'heading', 'heading', 'paragraph', 'paragraph', 'rule', 'code', 'quote', 'list', 'list', 'table', 'paragraph'],
  );
  assert.deepEqual(blocks.slice(0, 3).map((b) => b.level), [1, 2, 3]);
  assert.deepEqual(blocks[3].children, [text('##### не заголовок')]);
  assert.deepEqual(blocks[4].children, [text('Первая строка\nвторая строка')]);
  assert.equal(blocks[6].text, '**не жирный**\n  отступ');
  assert.deepEqual(blocks[7].children, [text('цитата\nвторая')]);
  assert.deepEqual(blocks[8].items.map((i) => i.check), [null, true, false]);
  assert.deepEqual(blocks[8].items[1].children, [text('сделано')]);
  assert.equal(blocks[9].ordered, true);
  assert.equal(blocks[9].start, 1);
  assert.deepEqual(blocks[10].header, [[text('Мод')], [text('Версия')]]);
  assert.deepEqual(blocks[10].rows, [[[text('JEI')], [text('15')]], [[text('Create')], []]]);
});

test('an unclosed code block runs to the end; an empty body renders nothing', () => {
  assert.deepEqual(parseMarkdown('```\nx\n# y'), [{ type: 'code', text: 'x\n# y' }]);
  assert.deepEqual(parseMarkdown('  \r\n  '), []);
  assert.deepEqual(parseMarkdown(null), []);
  // A "|" line without a separator row is text.
  assert.deepEqual(parseMarkdown('a | b\nc').map((b) => b.type), ['paragraph']);
});

test('inline: links only for http and https, the rest as plain text', () => {
  const cases = [
    ['[сайт](https://vexacraft.example/news)', [{ type: 'link', href: 'https://vexacraft.example/news', children: [text('сайт')] }]],
    ['[старый](http://example.com)', [{ type: 'link', href: 'http://example.com', children: [text('старый')] }]],
    ['см. [скрипт](javascript:alert(1)) тут', [text('см. скрипт тут')]],
    ['[вики](https://w.example/Foo_(bar)).', [{ type: 'link', href: 'https://w.example/Foo_(bar)', children: [text('вики')] }, text('.')]],
    ['[файл](file:///etc/passwd) и [почта](mailto:a@b.c)', [text('файл и почта')]],
    ['[относительный](/news)', [text('относительный')]],
    ['[**жирная** ссылка](https://a.example)', [{ type: 'link', href: 'https://a.example', children: [{ type: 'strong', children: [text('жирная')] }, text(' ссылка')] }]],
  ];
  for (const [source, nodes] of cases) assert.deepEqual(parseInline(source), nodes, source);
});

test('inline: code, bold, struck through and italic', () => {
  assert.deepEqual(parseInline('`**x**` **жирный** __тоже__ ~~старое~~ *курсив* _наклон_'), [
    { type: 'code', text: '**x**' },
    text(' '),
    { type: 'strong', children: [text('жирный')] },
    text(' '),
    { type: 'strong', children: [text('тоже')] },
    text(' '),
    { type: 'del', children: [text('старое')] },
    text(' '),
    { type: 'em', children: [text('курсив')] },
    text(' '),
    { type: 'em', children: [text('наклон')] },
  ]);
  // Italic never spans lines; underscores inside a name stay.
  assert.deepEqual(parseInline('*раз\nдва*'), [text('*раз\nдва*')]);
  assert.deepEqual(parseInline('create_mod_1.jar'), [text('create_mod_1.jar')]);
  // Markup-looking text stays text.
  assert.deepEqual(parseInline('<img src=x onerror=alert(1)>'), [text('<img src=x onerror=alert(1)>')]);
});

test('"Читать полностью →": more than 220 characters or more than 6 lines', () => {
  const cases = [
    ['a\nb\nc\nd\ne\nf\ng', true],
    ['a\nb\nc\nd\ne\nf', false],
    [['x'.repeat(40), 'x'.repeat(40), 'x'.repeat(40), 'x'.repeat(40), 'x'.repeat(40), 'x'.repeat(15)].join('\n'), false],
    ['я'.repeat(221), true],
    ['я'.repeat(220), false],
    ['  короткий  \r\n', false],
  ];
  for (const [body, long] of cases) assert.equal(newsBodyIsLong(body), long, JSON.stringify(body).slice(0, 40));
  assert.equal([...cases[2][0]].length, 220);
});
