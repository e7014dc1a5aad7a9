// The page's sound device: plays the 48 kHz stereo frames the intro mixes,
// at the audio context's rate, each frame at the moment the retrace clock
// gives it, and reports where it stands.
'use strict';

const kStreamRate = 48000;
// How far the device may stand from the frame the clock wants before it
// jumps there (behind: what was missed is dropped) or waits for it (ahead).
const kDriftFrames = kStreamRate * 0.015;
// A captured second of output, interleaved stereo.
const kCaptureChunk = kStreamRate * 2;

class CopperWalrusesSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.step = kStreamRate / sampleRate;
    // With options.processorOptions.capture, every sample played from the
    // stream is kept (as 16-bit values) until the page asks for them.
    this.capture = options?.processorOptions?.capture ? [] : null;
    this.captured = 0;
    // Where the capture jumps in the stream: {sample, position}, the stream
    // frame of that captured sample.
    this.captureJumps = [];
    this.jumped = false;
    this.missing = false;
    this.underruns = 0;
    this.dropped = 0;
    this.held = 0;
    this.quanta = 0;
    this.start = 0;
    this.paused = false;
    this.Reset();
    this.port.onmessage = (event) => this.Receive(event.data);
  }

  // A new start of the device: nothing queued, no clock yet, and nothing
  // left of the last start's sound.
  Reset() {
    this.fraction = 1;  // between the two frames being played, 0..1
    this.previous = [0, 0];
    this.next = [0, 0];
    this.blocks = [];    // {first, frames}: stream frame numbers, interleaved stereo
    this.jumps = 0;      // skips ahead to the clock and waits for it, since the start
    this.position = -1;  // the stream frame to take next, -1 before the first block
    this.anchor = null;  // {time, frame}: the frame the clock wants at a context time
    this.waiting = true; // silent until the clock wants the position's frame
  }

  Receive(data) {
    if (data.pause !== undefined) {
      // A paused run's sound stops where it stands and goes on from there
      // once the clock, going on too, wants that frame again.
      this.paused = data.pause;
      this.anchor = null;
      this.waiting = true;
      return;
    }
    if (data.stop !== undefined) {
      this.start = data.stop;
      this.Reset();
      return;
    }
    if (data.takeCapture) {
      this.port.postMessage({ captured: this.capture, samples: this.captured,
                              jumps: this.captureJumps });
      this.capture = this.capture ? [] : null;
      this.captured = 0;
      this.captureJumps = [];
      this.jumped = true;
      return;
    }
    if (data.start !== this.start) return;
    if (data.anchor) this.anchor = data.anchor;
    if (data.frames) {
      this.blocks.push({ first: data.first, frames: data.frames });
      if (this.position < 0) {
        this.position = data.first;
        this.jumped = true;
      }
    }
  }

  // The frame the clock wants now, or null before the page has said.
  Due() {
    if (!this.anchor) return null;
    return Math.round(this.anchor.frame + (currentTime - this.anchor.time) * kStreamRate);
  }

  // Drops every queued frame before the given one.
  SkipTo(frame) {
    while (this.blocks.length &&
           this.blocks[0].first + this.blocks[0].frames.length / 2 <= frame) {
      this.blocks.shift();
    }
    this.dropped += frame - this.position;
    this.position = frame;
    this.jumped = true;
  }

  // The next frame into this.next: the stream's frame at this.position, or
  // silence when it has not come (the position moves on all the same, so
  // the sound keeps its time; the frame is dropped when it comes late).
  Take() {
    this.previous[0] = this.next[0];
    this.previous[1] = this.next[1];
    this.next[0] = this.next[1] = 0;
    if (this.position < 0) return;
    while (this.blocks.length &&
           this.blocks[0].first + this.blocks[0].frames.length / 2 <= this.position) {
      this.blocks.shift();
    }
    const block = this.blocks[0];
    if (block && block.first <= this.position) {
      const at = (this.position - block.first) * 2;
      this.next[0] = block.frames[at] / 32768;
      this.next[1] = block.frames[at + 1] / 32768;
    } else {
      ++this.underruns;
      this.missing = true;
    }
    ++this.position;
  }

  // At a quantum's start (position: the frame its first sample plays).
  Keep(left, right, position) {
    if (!this.capture) return;
    if (this.jumped) {
      this.captureJumps.push({ sample: this.captured, position });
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

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const due = this.position >= 0 ? this.Due() : null;
    if (due !== null && due - this.position > kDriftFrames) {
      this.SkipTo(due);
      ++this.jumps;
    }
    // The first sample of a quantum plays the frame before the position.
    const playing = this.position - 1;
    // Ahead of the clock: silence until it catches up.
    if (this.paused || due === null || this.position - due > kDriftFrames) {
      if (!this.waiting && !this.paused && due !== null) ++this.jumps;
      this.waiting = true;
    } else if (this.position <= due) {
      this.waiting = false;
    }
    const ahead = this.waiting;
    if (ahead) {
      left.fill(0);
      right.fill(0);
      if (this.position >= 0) this.held += left.length;
    } else {
      for (let i = 0; i < left.length; ++i) {
        while (this.fraction >= 1) {
          this.Take();
          this.fraction -= 1;
        }
        const t = this.fraction;
        left[i] = this.previous[0] + (this.next[0] - this.previous[0]) * t;
        right[i] = this.previous[1] + (this.next[1] - this.previous[1]) * t;
        this.fraction += this.step;
      }
    }
    // The capture keeps what the stream played, and marks where it went on
    // after a silence.
    if (this.position >= 0 && !ahead) this.Keep(left, right, playing);
    // The capture goes on after a silence (or a frame that had not come)
    // with a jump.
    if (ahead || this.missing) this.jumped = true;
    this.missing = false;
    // About every 20 ms the page learns how far the device has come.
    if (++this.quanta % 8 === 0) {
      this.port.postMessage({
        start: this.start, consumed: this.position, time: currentTime,
        underruns: this.underruns, dropped: this.dropped, held: this.held, jumps: this.jumps });
    }
    return true;
  }
}

registerProcessor('copper-walruses-sound', CopperWalrusesSound);
