// Measuring the screen and the distance before the first trial, as the address asks (the
// program reads calibrate= and refuses what the page does not know).
//
// calibrate=card: before the first trial the subject holds a real ID-1 card (a bank card)
// against the screen and makes the drawn one as wide with the keys: its width in device pixels,
// the pixels the program draws in, gives the screen's pixels per millimetre.
// calibrate=card,blind_spot: then the blind-spot method (the virtual chinrest) finds the
// distance: the left eye on a square, a dot moving left vanishes 13.5° from it, and that
// distance on the screen in millimetres over tan(13.5°) is the viewing distance.
// distance=MM: the distance as given, which the program reads from the address itself; the
// blind spot's, when both are there.
import { byId } from './page-common.js';

const card = { widthMm: 85.60, heightMm: 53.98, cornerMm: 3.18, colour: '#2f5f9f' };
const blindSpot = { degrees: 13.5, repeats: 5, squareMm: 8, dotMm: 6, startMm: 20, speedMm: 30 };

// What was measured so far, as the steps go.
const measured = { pxPerMm: null, distanceMm: null, distanceSource: null };
export const measuresSoFar = () => JSON.parse(JSON.stringify(measured));

// The calibration's canvas over the whole viewport, one canvas pixel to one device pixel.
function calibrationCanvas() {
  const canvas = byId('pvelmar-calibration-canvas');
  canvas.width = Math.round(innerWidth * devicePixelRatio);
  canvas.height = Math.round(innerHeight * devicePixelRatio);
  canvas.style.width = canvas.width / devicePixelRatio + 'px';
  canvas.style.height = canvas.height / devicePixelRatio + 'px';
  return canvas;
}

// Shows one step of the calibration, its text and key handling; resolves with what Step's
// Done was given once it is called, the keys' handler gone.
function calibrationStep(textId, step) {
  const box = byId('pvelmar-calibration');
  box.hidden = false;
  byId(textId).hidden = false;
  return new Promise((resolve) => {
    let finished = false;
    // The key that ends the step is the calibration's to the end: the program may have its form
    // up by the time that key's keypress comes, and Return would press the button in focus.
    const keys = (event) => {
      step.key(event);
      if (finished) event.preventDefault();
    };
    document.addEventListener('keydown', keys);
    step.start((result) => {
      finished = true;
      document.removeEventListener('keydown', keys);
      byId(textId).hidden = true;
      byId('pvelmar-calibration-value').textContent = '';
      resolve(result);
    });
  });
}

// Pixels per millimetre from the card matched by the subject; null when skipped.
function calibrateCard() {
  const canvas = calibrationCanvas();
  const context = canvas.getContext('2d');
  const m = measured;
  // Browsers take 96 CSS pixels to the inch: where the card starts.
  m.cardWidthPx = Math.round(96 / 25.4 * devicePixelRatio * card.widthMm);
  const draw = () => {
    const w = m.cardWidthPx, h = Math.round(w * card.heightMm / card.widthMm);
    context.fillStyle = '#f0f0f0';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = card.colour;
    context.beginPath();
    context.roundRect(Math.floor((canvas.width - w) / 2), Math.floor((canvas.height - h) / 2), w, h, card.cornerMm * w / card.widthMm);
    context.fill();
    byId('pvelmar-calibration-value').textContent = w + ' px = 85.60 mm: ' + (w / card.widthMm).toFixed(4) + ' px/mm';
  };
  let done;
  return calibrationStep('pvelmar-card-text', {
    start: (finish) => {
      done = finish;
      draw();
    },
    key: (event) => {
      const step = event.shiftKey ? 10 : 1;
      const k = event.key.toLowerCase();
      if (k === 'arrowleft' || k === 'n') m.cardWidthPx = Math.max(40, m.cardWidthPx - step);
      else if (k === 'arrowright' || k === 'm') m.cardWidthPx = Math.min(canvas.width, m.cardWidthPx + step);
      else if (k === 'enter') return done(m.cardWidthPx / card.widthMm);
      else if (k === 'escape') return done(null);
      else return;
      event.preventDefault();
      draw();
    },
  });
}

// The viewing distance in mm by the blind spot, at PxPerMm; null when skipped. The dot's
// distance from the square at each Space is kept in measured.blindSpotPx.
function findBlindSpot(pxPerMm) {
  const canvas = calibrationCanvas();
  const context = canvas.getContext('2d');
  const m = measured;
  const mm = (n) => n * pxPerMm;
  const square = Math.round(mm(blindSpot.squareMm));
  m.fixationX = canvas.width - 2 * square;  // the square's centre: room for the dot on the left
  m.blindSpotPx = [];
  const y = Math.round(canvas.height / 2);
  let started = 0, frame = 0, done;
  const dotX = (now) => m.fixationX - mm(blindSpot.startMm) - mm(blindSpot.speedMm) * (now - started) / 1000;
  const draw = (now) => {
    if (dotX(now) < 0) started = now;  // gone past the screen's edge unseen: again from the start
    m.dotX = dotX(now);
    context.fillStyle = '#f0f0f0';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#000';
    context.fillRect(m.fixationX - square / 2, y - square / 2, square, square);
    context.fillStyle = '#d00000';
    context.beginPath();
    context.arc(m.dotX, y, mm(blindSpot.dotMm) / 2, 0, 2 * Math.PI);
    context.fill();
    byId('pvelmar-calibration-value').textContent = (m.blindSpotPx.length + 1) + ' / ' + blindSpot.repeats;
    frame = requestAnimationFrame(draw);
  };
  return calibrationStep('pvelmar-blind-spot-text', {
    start: (finish) => {
      done = (result) => {
        cancelAnimationFrame(frame);
        finish(result);
      };
      started = performance.now();
      frame = requestAnimationFrame(draw);
    },
    key: (event) => {
      if (event.key === 'Escape') return done(null);
      if (event.key !== ' ') return;
      event.preventDefault();
      const now = performance.now();
      m.blindSpotPx.push(m.fixationX - dotX(now));
      started = now;
      m.dotX = dotX(now);  // back at the start before the next frame shows it there
      if (m.blindSpotPx.length < blindSpot.repeats) return;
      const meanPx = m.blindSpotPx.reduce((a, b) => a + b, 0) / m.blindSpotPx.length;
      done(meanPx / pxPerMm / Math.tan(blindSpot.degrees * Math.PI / 180));
    },
  });
}

// What the address asks to measure (Asked: { card, blindSpot }, as the program read calibrate=),
// measured, as the program's options for it.
export async function measure(asked) {
  const m = measured;
  if (asked.card) m.pxPerMm = await calibrateCard();
  if (asked.blindSpot && m.pxPerMm) m.distanceMm = await findBlindSpot(m.pxPerMm);
  byId('pvelmar-calibration').hidden = true;
  const args = [];
  if (m.pxPerMm) args.push('--px-per-mm=' + m.pxPerMm);
  if (m.distanceMm) {
    m.distanceSource = 'blind_spot';
    args.push('--viewing-distance=' + m.distanceMm, '--distance-source=' + m.distanceSource);
  }
  return args;
}
