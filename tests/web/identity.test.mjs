// One stimulus on both platforms: for the same client size, the figure's strokes in the page are
// the desktop program's, pixel for pixel. The desktop side is the real form under Qt's offscreen
// platform (figure_dump, from the test build); the page side is the canvas read back. Texts may
// differ by font, so the rows of the instruction line and the buttons are left out; every stroke
// lies below them.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { before, test } from 'node:test';

import { figure } from './geometry.mjs';
import { canvasInk, desktopFigure, formState, go, openPage, pageUrl, shared, typeKeys } from './support.mjs';

const dumper = process.env.PVELMAR_FIGURE_DUMP;

const env = shared({ scratch: 'identity' });
before(() => {
  if (!dumper) throw new Error('PVELMAR_FIGURE_DUMP must name the desktop figure_dump program (the test build makes it)');
  statSync(dumper);
});

// Client sizes in device pixels, with the CSS viewport and ratio that give them in the page.
// 1024x705 ties LowerY and BottomY (493.5, 634.5), 1300x768 ties HalfLength (162.5), 435x266 is
// the worked example; the rest are common screens, odd sizes, thin and wide pens, and a 2x display.
const sizes = [
  [1024, 705, 1], [1300, 768, 1], [435, 266, 1], [1920, 1080, 1], [1366, 768, 1], [800, 600, 1],
  [1001, 333, 1], [2560, 1440, 1], [1280, 800, 2], [1366, 768, 2], [1203, 917, 1],
];

for (const [W, H, ratio] of sizes) {
  test(`the strokes at ${W}x${H} (device pixel ratio ${ratio}) are the desktop's`, async () => {
    const page = await openPage(env.browser, pageUrl(env.site), { width: W / ratio, height: H / ratio, ratio });
    try {
      await go(page);
      // Right after GO, shortened, then grown far out: the keys are typed one after another in
      // the page; the desktop starts afresh with all of them so far.
      let typed = '';
      for (const keys of ['', 'nnnnnnnM', 'M'.repeat(40) + 'mm']) {
        await typeKeys(page, keys);
        typed += keys;
        const web = await canvasInk(page);
        const desktop = desktopFigure(dumper, env.folder, W, H, typed);
        assert.deepEqual([web.width, web.height], [desktop.width, desktop.height]);
        const s = await formState(page);
        const webControls = Math.ceil(Math.max(s.exit.top + s.exit.height, s.show.top + s.show.height) * ratio);
        // The text cells are H / 30 high; the desktop's glyphs may reach a little below them.
        const from = Math.max(desktop.controls, webControls, 2 * Math.trunc(H / 30));
        const g = figure(W, H);
        assert.ok(g.topY - g.lineWidth > from, 'every stroke lies below the texts and buttons');
        let compared = 0, black = 0;
        for (let y = from; y < H; ++y) {
          const webRow = web.ink.slice(y * W, (y + 1) * W);
          if (webRow !== desktop.rows[y]) {
            const x = [...webRow].findIndex((c, i) => c !== desktop.rows[y][i]);
            assert.fail(`after "${typed}": pixel ${x},${y} is '${webRow[x]}' in the page, '${desktop.rows[y][x]}' on the desktop`);
          }
          compared += W;
          for (const c of webRow) black += c === 'k';
        }
        assert.ok(compared > W * H / 2 && black > 0);
      }
    } finally {
      await page.close();
    }
  });
}

