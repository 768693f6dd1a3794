export type Refusal = { ok: false; error: string };

/**
 * The save of a dialog: while one runs another does nothing; a failed check or a refused save
 * becomes the dialog's error line; `saving` drives the buttons.
 */
export function dialogSubmit() {
  let saving = $state(false);
  let error = $state('');

  return {
    get saving() {
      return saving;
    },
    get error() {
      return error;
    },
    async run<Done extends { ok: true }>(
      check: () => string | null,
      send: () => Promise<Done | Refusal>,
      onDone: (outcome: Done) => void
    ): Promise<void> {
      if (saving) return;
      const invalid = check();
      if (invalid) {
        error = invalid;
        return;
      }
      saving = true;
      error = '';
      try {
        const outcome = await send();
        if (outcome.ok) onDone(outcome);
        else error = outcome.error;
      } finally {
        saving = false;
      }
    }
  };
}
