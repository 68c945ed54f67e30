// A line of tasks that run one after another: each starts once the one before it has
// settled (whether it succeeded or failed). `run(task)` answers what `task` answers.
//
// The settings go through one such line. A change that is built from the stored settings
// (a pack's override, the resolution with its stored full-screen flag) is built when its
// turn comes, from the answer of the change before it, so two quick edits never undo each
// other, and the last answer stored is the answer of the last change.
export function createSerialQueue() {
  let tail = Promise.resolve();
  return function run(task) {
    const result = tail.then(() => task());
    tail = result.then(
      () => undefined,
      () => undefined,
    );
    return result;
  };
}
