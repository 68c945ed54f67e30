// The official catalogue's failure by its cause, with a cached catalogue, in the library and
// the settings.
import test from 'node:test';
import { eachCauseIsNamed } from '../support/catalog_causes.mjs';
import { testHostBinary } from '../support/harness.mjs';
import { fakesBinary } from '../support/world.mjs';

const binary = testHostBinary();
const worldSkip = binary && fakesBinary() ? false : 'vexa-testhost or vexa-test-fakes is not part of this build';

test('the official catalogue\'s failure is named by its cause, with a cache, in the library and the settings', { skip: worldSkip, timeout: 240000 }, async (t) => {
  await eachCauseIsNamed(t, binary, true);
});
