#pragma once
// Behaviour the shell places in every page it shows: dragging the window by the
// regions the page marks, double press to maximise, and outside links handed to the
// system. Marks: data-vexa-drag-region on an element makes it a drag region; the value
// "deep" covers its whole subtree (clickable elements inside still block, unless they
// are marked themselves); "false" switches dragging off below it.
#include <string_view>

namespace vexa::shell {

inline constexpr std::string_view kPageScript = R"JS((() => {
  const post = (msg) => {
    try { window.webkit.messageHandlers.vexaShell.postMessage(msg); } catch (_) {}
  };
  const CLICKABLE = 'a,button,input,select,textarea,label,summary,[contenteditable]:not([contenteditable="false"]),[tabindex]:not([tabindex="-1"]),[role="button"],[role="link"],[role="checkbox"],[role="menuitem"],[role="tab"],[role="switch"],[role="option"],[role="radio"],[role="slider"],[role="textbox"],[role="combobox"]';
  const ATTR = 'data-vexa-drag-region';
  const isDragTarget = (target) => {
    let blocked = false;
    for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
      if (el.hasAttribute(ATTR)) {
        const mark = el.getAttribute(ATTR);
        if (mark === 'false') return false;
        if (el === target) return true;
        return mark === 'deep' && !blocked;
      }
      if (el.matches(CLICKABLE)) blocked = true;
    }
    return false;
  };
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !isDragTarget(e.target)) return;
    if (e.detail === 2) {
      post({ op: 'toggleMaximize' });
    } else if (e.detail === 1) {
      e.preventDefault();
      post({ op: 'drag' });
    }
  });
  const OPENABLE = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!link) return;
    const base = document.querySelector('base[target]');
    const target = link.getAttribute('target') || (base ? base.getAttribute('target') : '');
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!OPENABLE.includes(url.protocol)) return;
    e.preventDefault();
    post({ op: 'openUrl', url: url.href });
  });
})();)JS";

}  // namespace vexa::shell
