// The page's sound device: plays the 48 kHz stereo frames the intro mixes,
// at the audio context's rate, and reports how many it has taken.
'use strict';

class CopperWalrusesSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];  // Int16Array blocks of interleaved stereo frames
    this.offset = 0;   // next frame of the first block
    this.step = 48000 / sampleRate;
    this.position = 1; // between the two frames being played, 0..1
    this.previous = [0, 0];
    this.next = [0, 0];
    // Counted from the latest start; a report names its start.
    this.start = 0;
    this.playing = false;
    this.consumed = 0;
    this.underruns = 0;
    this.late = 0;
    this.quanta = 0;
    this.port.onmessage = (event) => {
      if (event.data.frames) {
        this.blocks.push(event.data.frames);
        this.playing = true;
      } else if (event.data.stop !== undefined) {
        this.blocks = [];
        this.offset = 0;
        this.playing = false;
        this.late = 0;
        this.start = event.data.stop;
        this.consumed = 0;
      }
    };
  }

  // The next frame into this.next; silence when none has come.
  take() {
    this.previous[0] = this.next[0];
    this.previous[1] = this.next[1];
    while (this.blocks.length && this.offset * 2 >= this.blocks[0].length) {
      this.blocks.shift();
      this.offset = 0;
    }
    if (!this.blocks.length) {
      this.next[0] = this.next[1] = 0;
      if (this.playing) {
        ++this.underruns;
        ++this.late;
      }
      return;
    }
    // Frames that came too late are skipped, so the sound keeps its time
    // against the pictures, as a device that mixes on demand would.
    while (this.late > 0 && this.blocks.length) {
      const skip = Math.min(this.late, this.blocks[0].length / 2 - this.offset);
      this.offset += skip;
      this.consumed += skip;
      this.late -= skip;
      if (this.offset * 2 >= this.blocks[0].length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    if (!this.blocks.length) {
      this.next[0] = this.next[1] = 0;
      return;
    }
    const block = this.blocks[0];
    this.next[0] = block[this.offset * 2] / 32768;
    this.next[1] = block[this.offset * 2 + 1] / 32768;
    ++this.offset;
    ++this.consumed;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    for (let i = 0; i < left.length; ++i) {
      while (this.position >= 1) {
        this.take();
        this.position -= 1;
      }
      const t = this.position;
      left[i] = this.previous[0] + (this.next[0] - this.previous[0]) * t;
      right[i] = this.previous[1] + (this.next[1] - this.previous[1]) * t;
      this.position += this.step;
    }
    // About every 20 ms the page learns how far the device has come.
    if (++this.quanta % 8 === 0) {
      this.port.postMessage({
        start: this.start, consumed: this.consumed, underruns: this.underruns });
    }
    return true;
  }
}

registerProcessor('copper-walruses-sound', CopperWalrusesSound);
