// The launch preflight and the memory bar: how much memory and which Java a pack gets.
import { startStoppedByComputer } from './accounts.js';
import { formatGb, requiredJavaForMinecraft } from './format.js';

const MIN_MEMORY_MB = 2048;

function floorTo512(mb) {
  return Math.floor(mb / 512) * 512;
}

export function recommendedMemoryFor(packRecommendedMb, machineMb) {
  return Math.min(packRecommendedMb, Math.max(MIN_MEMORY_MB, floorTo512(machineMb - MIN_MEMORY_MB)));
}

// None while the settings or the pack are missing. `javaChecks`: path to the answer of
// `java_test` for it ({ java } or { error }), for a chosen path the search did not list:
// such a Java is judged by its own answer; until it is in, nothing is ready, though
// nothing needs fixing either. `endpointStatus`: the route's status, which tells a
// failure of this computer that stops every start.
export function computePreflight({
  pack, settings, javaList, javaChecks = {}, launchAccount, machineMb, endpointStatus = null,
}) {
  if (!pack || !settings) return null;
  const override = settings.packOverrides?.[pack.key] ?? null;
  const requiredJavaMajor = requiredJavaForMinecraft(pack.minecraft);

  const chosenPath = override?.javaPath ?? settings.javaPath ?? null;
  const isAutoJava = !chosenPath;
  const listed = isAutoJava ? null : (javaList.find((j) => j.path === chosenPath) ?? null);
  const check = isAutoJava || listed ? null : (javaChecks[chosenPath] ?? null);
  const chosen = listed ?? check?.java ?? null;
  const javaError = check?.error ?? null;
  const javaChecking = !isAutoJava && !chosen && !javaError;
  const activeJavaMajor = chosen ? chosen.majorVersion : null;
  const javaOk = isAutoJava || javaChecking || chosen?.majorVersion === requiredJavaMajor;

  const ofMajor = javaList.filter((j) => j.majorVersion === requiredJavaMajor);
  const recommended = ofMajor.find((j) => j.managed) ?? ofMajor[0] ?? null;

  const defaultMemory =
    settings.defaultMemoryMb ?? Math.min(pack.recommendedMemoryMb, Math.max(MIN_MEMORY_MB, machineMb - MIN_MEMORY_MB));
  const activeMemoryMb = override?.memoryMb ?? defaultMemory;
  const recommendedMemoryMb = recommendedMemoryFor(pack.recommendedMemoryMb, machineMb);
  const memoryOk = activeMemoryMb >= recommendedMemoryMb;
  const profileOk = Boolean(launchAccount);
  const computerFailure = startStoppedByComputer(endpointStatus);

  return {
    requiredJavaMajor,
    isAutoJava,
    activeJavaMajor,
    javaOk,
    javaChecking,
    javaError,
    recommendedJavaPath: recommended ? recommended.path : null,
    recommendedJavaLabel: recommended ? `Java ${recommended.majorVersion} (${recommended.version})` : null,
    activeMemoryMb,
    recommendedMemoryMb,
    memoryOk,
    systemMemoryMb: machineMb,
    profileOk,
    computerFailure,
    allReady: javaOk && !javaChecking && memoryOk && profileOk && !computerFailure,
  };
}

// The override fields and the success toast of applyPreflightFix.
export function preflightFix(preflight, packName, what) {
  const fields = {};
  if (what === 'java' || what === 'all') fields.javaPath = preflight.recommendedJavaPath ?? null;
  if (what === 'memory' || what === 'all') fields.memoryMb = preflight.recommendedMemoryMb;
  const gb = formatGb(preflight.recommendedMemoryMb);
  const java = preflight.requiredJavaMajor;
  const message = {
    all: `Для «${packName}» настроены Java ${java} и ${gb} ОЗУ`,
    java: `Для «${packName}» выбрана Java ${java}`,
    memory: `Для «${packName}» выделено ${gb} ОЗУ`,
  }[what];
  return { fields, message };
}

const TOO_MUCH_SHARE = 0.78;

export function memoryBarModel({ activeMemoryMb, recommendedMemoryMb = null, systemMemoryMb }) {
  const hasRecommendation = recommendedMemoryMb !== null && recommendedMemoryMb !== undefined;
  const scale = Math.max(systemMemoryMb, activeMemoryMb, hasRecommendation ? recommendedMemoryMb : 0, MIN_MEMORY_MB);
  const activeShare = Math.min(100, Math.round((activeMemoryMb / scale) * 100));
  const target = hasRecommendation ? Math.min(recommendedMemoryMb, Math.max(MIN_MEMORY_MB, scale - MIN_MEMORY_MB)) : null;
  const increase = target !== null && target > activeMemoryMb;
  const shown = increase ? target : activeMemoryMb;
  const shownShare = Math.min(100, Math.round((shown / scale) * 100));
  const increaseShare = shownShare - activeShare;
  const left = Math.max(0, scale - shown);
  const leftShare = 100 - shownShare;
  const tooMuch = activeMemoryMb / scale > TOO_MUCH_SHARE;
  const tone = tooMuch ? 'danger' : increase ? 'warn' : 'ok';

  let text;
  if (tooMuch) text = `Слишком много: системе останется только ${formatGb(left)}`;
  else if (increase) {
    text = `После автофикса: ${formatGb(shown)} (${shownShare}% из ${formatGb(scale)}) · системе останется ${formatGb(left)}`;
  } else {
    text = `Оптимально: ${activeShare}% из ${formatGb(scale)} · системе останется ${formatGb(left)} (${leftShare}%)`;
  }
  const side = increase ? `Сейчас ${activeShare}% → ${shownShare}%` : `Занято ${formatGb(activeMemoryMb)} / ${formatGb(scale)}`;

  return {
    scale,
    activeShare,
    shownShare,
    increaseShare,
    increase,
    increaseTitle: increase ? `Дополнительные ${formatGb(shown - activeMemoryMb)} после автофикса` : null,
    targetShare: target !== null ? Math.min(100, Math.round((target / scale) * 100)) : null,
    left,
    leftShare,
    tooMuch,
    tone,
    text,
    side,
  };
}
