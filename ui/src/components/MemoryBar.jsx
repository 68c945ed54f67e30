import { memoryBarModel } from '../lib/launch.js';
import { Tooltip } from './Tooltip.jsx';

export function MemoryBar({ activeMemoryMb, recommendedMemoryMb = null, systemMemoryMb, compact = false }) {
  const m = memoryBarModel({ activeMemoryMb, recommendedMemoryMb, systemMemoryMb });
  return (
    <div class={`memory-bar memory-${m.tone}${compact ? ' memory-compact' : ''}`}>
      <Tooltip text={m.increase ? m.increaseTitle : null} placement="top" align="center" class="tip-block">
        <div class="memory-track" role="img" aria-label="Шкала использования оперативной памяти">
          <div class="memory-active" style={{ width: `${m.activeShare}%` }} />
          {m.increase ? <div class="memory-increase" style={{ width: `${m.increaseShare}%` }} /> : null}
          {m.targetShare !== null ? <div class="memory-marker" style={{ left: `${m.targetShare}%` }} /> : null}
        </div>
      </Tooltip>
      <div class="memory-caption">
        <span>{m.text}</span>
        <span class="mono">{m.side}</span>
      </div>
    </div>
  );
}
