// The page's sound device: plays the 48 kHz stereo frames the intro mixes,
// at the audio context's rate, each frame at the moment the run's clock
// gives it, and reports where it stands. The player runs in the audio
// worklet; where the browser has none (a page served over plain http from
// another machine, an older browser) the page runs the same player on its
// own thread behind a ScriptProcessorNode (sound.js), so that both keep in
// step by one rule.
//
// The rule: the player learns when the audio context renders each of its
// frames from pairs of the page's time and the context's time read
// together (in the worklet its own frame count and Date.now(); on the page
// the block's playback time and performance.now()). A pair is never early,
// only late: a context time read after the fact, a render that comes in a
// burst or after a stall. So the line through the earliest pairs of the last second
// is when the context renders, fine to a millisecond in every engine; a
// context time read late, or a burst, leaves it as it is. The frame the
// clock wants at a context time is the one due at the clock time the line
// gives it. The player jumps only where it stands more than 15 ms from that
// frame: behind it (what was missed is dropped) or ahead (it waits).
'use strict';

const CwSoundPlayer = (() => {
  const kStreamRate = 48000;
  // How far the player may stand from the frame the clock wants before it
  // jumps there (behind: what was missed is dropped) or waits for it (ahead).
  const kDriftFrames = kStreamRate * 0.015;
  // The line is the earliest pair of the last kLineBuckets buckets of
  // kLineBucketMs each (of the page's time): it rides out a render that
  // stalls for most of a second and catches up, and follows a context that
  // lost time (a device that stopped for a while) within a second.
  const kLineBucketMs = 200;
  const kLineBuckets = 5;
  // A line learnt anew is trusted once it has this long of pairs behind it.
  const kSettleMs = 100;
  // A captured second of output, interleaved stereo.
  const kCaptureChunk = kStreamRate * 2;
  // About every 20 ms of rendering the page learns how far the player has
  // come.
  const kReportFrames = 1024;

  class Player {
    // rate: the context's frames a second; capture: keep what is played;
    // post(message): to the page.
    constructor(rate, capture, post) {
      this.step = kStreamRate / rate;
      this.rate = rate;
      this.post = post;
      // With capture, every sample played from the stream is kept (as
      // 16-bit values) until the page asks for them.
      this.capture = capture ? [] : null;
      this.captured = 0;
      // Where the capture goes on after a break in the stream: {sample,
      // position, time}, the stream frame of that captured sample and the
      // context time it played at.
      this.captureJumps = [];
      this.jumped = true;
      this.underruns = 0;
      this.dropped = 0;
      this.held = 0;
      this.unreported = 0;
      this.start = 0;
      this.paused = false;
      this.offset = null;
      this.ForgetLine();
      this.Reset();
    }

    // A new start of the device: nothing queued, no clock yet, and nothing
    // left of the last start's sound.
    Reset() {
      this.fraction = 1;  // between the two frames being played, 0..1
      this.previous = [0, 0];
      this.next = [0, 0];
      // Whether those frames had not come.
      this.previousMissing = false;
      this.nextMissing = false;
      this.blocks = [];    // {first, frames}: stream frame numbers, interleaved stereo
      this.jumps = 0;      // skips ahead to the clock and waits for it, since the start
      this.position = -1;  // the stream frame to take next, -1 before the first block
      this.clock = null;   // {epoch, shift}: the page's time at clock 0, the frame due then
      this.waiting = true; // silent until the clock wants the position's frame
      this.offset = null;
    }

    // The line learnt anew: after a hold of the context (a pause, the
    // browser or the system stopping it), whose time stood while the
    // page's went on.
    ForgetLine() {
      this.buckets = [];   // {from, earliest}: page time, page time minus context ms
      this.lineSince = null;
    }

    // A pair of the page's time (ms) and the context's (s), read together.
    Learn(now, contextTime) {
      const lead = now - contextTime * 1000;
      const last = this.buckets[this.buckets.length - 1];
      if (!last || Math.abs(now - last.from) >= kLineBucketMs) {
        this.buckets.push({ from: now, earliest: lead });
        if (this.buckets.length > kLineBuckets) this.buckets.shift();
      } else if (lead < last.earliest) {
        last.earliest = lead;
      }
      if (this.lineSince === null) this.lineSince = now;
    }

    // The page's time at context time 0 on the line.
    Line() {
      let line = Infinity;
      for (const bucket of this.buckets) line = Math.min(line, bucket.earliest);
      return line;
    }

    Receive(data) {
      if (data.pause !== undefined) {
        // A paused run's sound stops where it stands and goes on from there
        // once the clock, going on too, wants that frame again; the context
        // rested meanwhile, so its line is learnt anew.
        this.paused = data.pause;
        this.waiting = true;
        if (!data.pause) this.ForgetLine();
        return;
      }
      if (data.relearn) {
        this.ForgetLine();
        return;
      }
      if (data.stop !== undefined) {
        this.start = data.stop;
        this.Reset();
        return;
      }
      if (data.takeCapture) {
        this.post({ captured: this.capture, samples: this.captured, jumps: this.captureJumps });
        this.capture = this.capture ? [] : null;
        this.captured = 0;
        this.captureJumps = [];
        this.jumped = true;
        return;
      }
      if (data.start !== this.start) return;
      if (data.clock) this.clock = data.clock;
      if (data.frames) {
        this.blocks.push({ first: data.first, frames: data.frames });
        if (this.position < 0) {
          this.position = data.first;
          this.jumped = true;
        }
      }
    }

    // The frame the clock wants at the context time, or null before the
    // page has said where the clock stands.
    Due(time) {
      if (!this.clock || this.lineSince === null) return null;
      const ms = time * 1000 + this.Line() - this.clock.epoch;
      return Math.round(this.clock.shift + ms * (kStreamRate / 1000));
    }

    // Drops every queued frame before the given one, and goes on from it
    // as if the frame before it had just played.
    SkipTo(frame) {
      while (this.blocks.length &&
             this.blocks[0].first + this.blocks[0].frames.length / 2 < frame) {
        this.blocks.shift();
      }
      this.dropped += frame - this.position;
      this.position = frame - 1;
      this.Take();
      this.jumped = true;
    }

    // The next frame into this.next: the stream's frame at this.position, or
    // silence when it has not come (the position moves on all the same, so
    // the sound keeps its time; the frame is dropped when it comes late).
    Take() {
      this.previous[0] = this.next[0];
      this.previous[1] = this.next[1];
      this.previousMissing = this.nextMissing;
      this.next[0] = this.next[1] = 0;
      while (this.blocks.length &&
             this.blocks[0].first + this.blocks[0].frames.length / 2 <= this.position) {
        this.blocks.shift();
      }
      const block = this.blocks[0];
      this.nextMissing = !block || block.first > this.position;
      if (this.nextMissing) {
        ++this.underruns;
      } else {
        const at = (this.position - block.first) * 2;
        this.next[0] = block.frames[at] / 32768;
        this.next[1] = block.frames[at + 1] / 32768;
      }
      ++this.position;
    }

    // What was played from the stream (position: the stream frame of its
    // first sample, time: the context time of it).
    Keep(left, right, position, time) {
      if (this.jumped) {
        this.captureJumps.push({ sample: this.captured, position, time });
        this.jumped = false;
      }
      for (let i = 0; i < left.length; ++i) {
        const at = this.captured % kCaptureChunk;
        if (at === 0) this.capture.push(new Int16Array(kCaptureChunk));
        const chunk = this.capture[this.capture.length - 1];
        chunk[at] = Math.round(left[i] * 32768);
        chunk[at + 1] = Math.round(right[i] * 32768);
        this.captured += 2;
      }
    }

    // Fills left and right (one channel may be both), whose first sample
    // plays at context time `time`; now and contextTime are a pair read
    // together.
    Render(left, right, time, now, contextTime) {
      this.Learn(now, contextTime);
      const due = this.position >= 0 ? this.Due(time) : null;
      const settled = this.lineSince !== null && Math.abs(now - this.lineSince) >= kSettleMs;
      if (due !== null && settled && !this.paused && due - this.position > kDriftFrames) {
        this.SkipTo(due);
        ++this.jumps;
      }
      // Ahead of the clock: silence until it catches up. A line not yet
      // trusted moves nothing: the sound starts, or goes on, as it stands.
      if (this.paused || due === null) {
        this.waiting = true;
      } else if (this.waiting) {
        if (this.position <= due || !settled) this.waiting = false;
      } else if (settled && this.position - due > kDriftFrames) {
        this.waiting = true;
        ++this.jumps;
      }
      this.offset = due === null ? null : (this.position - due) / (kStreamRate / 1000);
      // The first sample plays the frame before the position.
      const playing = this.position - 1;
      let missing = false;
      if (this.waiting) {
        left.fill(0);
        right.fill(0);
        if (this.position >= 0) this.held += left.length;
        this.jumped = true;
      } else {
        for (let i = 0; i < left.length; ++i) {
          while (this.fraction >= 1) {
            this.Take();
            this.fraction -= 1;
          }
          if (this.previousMissing || this.nextMissing) missing = true;
          const t = this.fraction;
          left[i] = this.previous[0] + (this.next[0] - this.previous[0]) * t;
          right[i] = this.previous[1] + (this.next[1] - this.previous[1]) * t;
          this.fraction += this.step;
        }
        // The capture keeps what the stream played; what played frames
        // that had not come is left out of it, and it goes on with a jump.
        if (missing) this.jumped = true;
        else if (this.capture) this.Keep(left, right, playing, time);
      }
      this.unreported += left.length;
      if (this.unreported >= kReportFrames * (this.rate / kStreamRate)) {
        this.unreported = 0;
        this.post({ start: this.start, consumed: this.position, time, underruns: this.underruns,
                    dropped: this.dropped, held: this.held, jumps: this.jumps, offset: this.offset });
      }
    }
  }

  return Player;
})();

if (typeof AudioWorkletProcessor === 'function') {
  class CopperWalrusesSound extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.player = new CwSoundPlayer(sampleRate, Boolean(options?.processorOptions?.capture),
                                      (message) => this.port.postMessage(message));
      this.port.onmessage = (event) => this.player.Receive(event.data);
    }

    process(inputs, outputs) {
      const left = outputs[0][0];
      // The worklet's own frame count is the context's time, and Date.now()
      // the page's, read on the thread that renders.
      this.player.Render(left, outputs[0][1] || left, currentTime, Date.now(), currentTime);
      return true;
    }
  }

  registerProcessor('copper-walruses-sound', CopperWalrusesSound);
}
