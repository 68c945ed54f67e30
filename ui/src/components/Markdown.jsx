import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { parseMarkdown } from '../lib/markdown.js';
import { ExternalLink } from './ExternalLink.jsx';

// Inline nodes become elements and text nodes; line breaks inside a text stay breaks.
function Text({ text }) {
  const parts = text.split('\n');
  return parts.map((part, i) => (i === 0 ? part : [<br key={`b${i}`} />, part]));
}

function Inline({ nodes }) {
  return nodes.map((node, i) => {
    switch (node.type) {
      case 'text':
        return <Text key={i} text={node.text} />;
      case 'code':
        return (
          <code key={i} class="md-code mono">
            {node.text}
          </code>
        );
      case 'strong':
        return (
          <strong key={i}>
            <Inline nodes={node.children} />
          </strong>
        );
      case 'em':
        return (
          <em key={i}>
            <Inline nodes={node.children} />
          </em>
        );
      case 'del':
        return (
          <del key={i}>
            <Inline nodes={node.children} />
          </del>
        );
      case 'link':
        return (
          <ExternalLink key={i} href={node.href} class="md-link">
            <Inline nodes={node.children} />
          </ExternalLink>
        );
      default:
        return null;
    }
  });
}

const HEADINGS = { 1: 'h3', 2: 'h4', 3: 'h5' };

function Block({ block }) {
  switch (block.type) {
    case 'code':
      return <pre class="md-pre mono">{block.text}</pre>;
    case 'rule':
      return <hr class="md-rule" />;
    case 'heading': {
      const Tag = HEADINGS[block.level];
      return (
        <Tag class={`md-heading md-h${block.level}`}>
          <Inline nodes={block.children} />
        </Tag>
      );
    }
    case 'table':
      return (
        <div class="md-table-wrap">
          <table class="md-table">
            <thead>
              <tr>
                {block.header.map((cell, i) => (
                  <th key={i}>
                    <Inline nodes={cell} />
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, i) => (
                    <td key={i}>
                      <Inline nodes={cell} />
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case 'quote':
      return (
        <blockquote class="md-quote">
          <Inline nodes={block.children} />
        </blockquote>
      );
    case 'list': {
      const items = block.items.map((item, i) => (
        <li key={i} class={item.check === null ? '' : 'md-check-item'}>
          {item.check === null ? null : (
            // Shown, not edited: a disabled box would fade to near-invisible in the light theme.
            <input
              type="checkbox"
              class="md-check"
              checked={item.check}
              aria-hidden="true"
              tabIndex={-1}
              onClick={(e) => e.preventDefault()}
            />
          )}
          <span>
            <Inline nodes={item.children} />
          </span>
        </li>
      ));
      return block.ordered ? (
        <ol class="md-list" start={block.start}>
          {items}
        </ol>
      ) : (
        <ul class="md-list">{items}</ul>
      );
    }
    default:
      return (
        <p class="md-paragraph">
          <Inline nodes={block.children} />
        </p>
      );
  }
}

// The tallest a clipped body shows, and how much of it is always left out: a clipped body
// hides something, however wide the card is, so "read more" never leads to nothing new.
const CLIP_MAX_PX = 148;
const CLIP_HIDES_PX = 28;

function useClip(ref, clip) {
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return undefined;
    if (!clip) {
      node.style.maxHeight = '';
      return undefined;
    }
    const fit = () => {
      node.style.maxHeight = `${Math.max(CLIP_HIDES_PX, Math.min(CLIP_MAX_PX, node.scrollHeight - CLIP_HIDES_PX))}px`;
    };
    fit();
    if (typeof ResizeObserver !== 'function') return undefined;
    const observer = new ResizeObserver(fit);
    observer.observe(node);
    return () => observer.disconnect();
  }, [clip]);
}

// A news body. `clip` cuts it short (the overview's long items, which offer to be read
// in full); a body that is not clipped shows whole.
export function Markdown({ text, clip = false }) {
  const blocks = useMemo(() => parseMarkdown(text), [text]);
  const node = useRef(null);
  useClip(node, clip && blocks.length > 0);
  if (!blocks.length) return null;
  return (
    <div ref={node} class={`markdown${clip ? ' markdown-clipped' : ''}`}>
      {blocks.map((block, i) => (
        <Block key={i} block={block} />
      ))}
    </div>
  );
}
