// A command's answer as a value: the value of an `ok` answer, or an error whose message is
// "{title}: {message}" of the `UserError`.
export class UnwrappedError extends Error {
  constructor(userError) {
    super(`${userError?.title ?? ''}: ${userError?.message ?? ''}`);
    this.userError = userError;
  }
}

export function unwrapResult(result) {
  if (result?.ok) return result.value;
  throw new UnwrappedError(result?.error);
}
