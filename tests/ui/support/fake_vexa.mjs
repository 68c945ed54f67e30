// A window.vexa whose answers a node test controls, and the store and actions around it.
import { COMMAND_MEMBERS, EVENT_MEMBERS } from '../../../ui/src/lib/bridge.js';
import { createActions } from '../../../ui/src/lib/actions.js';
import { initialState } from '../../../ui/src/lib/state.js';
import { createStore } from '../../../ui/src/lib/store.js';

export const ok = (value) => ({ ok: true, value });
export const fail = (code, title = 'Заголовок', message = 'Сообщение') => ({ ok: false, error: { code, title, message } });
export const flush = () => new Promise((r) => setImmediate(r));

// A member answers from `answers` (a value or a function of the arguments), or stays
// pending until the test resolves it: `pending` holds the newest resolver of each member,
// `waiting` every unanswered call in order.
export function fakeVexa(answers = {}) {
  const calls = [];
  const pending = new Map();
  const waiting = [];
  const listeners = {};
  const vexa = {};
  for (const member of Object.keys(COMMAND_MEMBERS)) {
    vexa[member] = (...args) => {
      calls.push(member);
      if (member in answers) {
        const a = answers[member];
        return Promise.resolve(typeof a === 'function' ? a(...args) : a);
      }
      return new Promise((resolve) => {
        pending.set(member, resolve);
        waiting.push({ member, args, resolve });
      });
    };
  }
  for (const [member, event] of Object.entries(EVENT_MEMBERS)) {
    vexa[member] = (cb) => {
      calls.push(member);
      listeners[event] = cb;
      return () => {};
    };
  }
  return { vexa, calls, pending, waiting, emit: (event, payload) => listeners[event](payload) };
}

// The clipboard refuses unless the test hands in one of its own.
const refusingClipboard = { writeText: async () => { throw new Error('denied'); } };

export function setup(answers, { state = initialState(), clipboard = refusingClipboard } = {}) {
  const fake = fakeVexa(answers);
  const store = createStore(state);
  const timers = [];
  const actions = createActions({
    vexa: fake.vexa,
    store,
    now: () => new Date('2024-05-01T10:00:00Z'),
    random: () => 0.5,
    timers: { setTimeout: (fn, ms) => timers.push({ fn, ms }) },
    clipboard,
  });
  // Every toast shown, in order (the store keeps only the newest four).
  const shown = [];
  const showToast = actions.showToast;
  actions.showToast = (message, tone = 'info') => {
    shown.push([message, tone]);
    return showToast(message, tone);
  };
  const toasts = () => [...shown];
  return { ...fake, store, actions, timers, toasts };
}
