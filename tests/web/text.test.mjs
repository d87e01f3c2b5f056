// The figure's text lines in the page hold their glyphs whole: a face's descenders may reach past
// its design metrics (IPAPGothic's g, p and y do), and a line cut off at its cells would show the
// subject "Key" and "pixels" without their bottoms.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { canvasInk, click, formState, go, openPage, pageUrl, shared, typeKeys } from './support.mjs';

const env = shared();

for (const ratio of [1, 2]) {
  test(`the English lines keep their descenders at device pixel ratio ${ratio}`, async () => {
    const page = await openPage(env.browser, pageUrl(env.site, { lang: 'en' }), { width: 1024 / ratio, height: 704 / ratio, ratio });
    try {
      await go(page);
      await typeKeys(page, 'nnn');
      await click(page, 'Show');
      const ink = await canvasInk(page);
      const h = Math.floor(ink.height / 30);
      // The lines start right of twice Exit's width; the result line at twice its height.
      const exit = (await formState(page)).exit;
      const left = 2 * exit.width * ratio;
      const inked = (y) => {
        let n = 0;
        for (let x = left; x < Math.min(ink.width, left + 40 * h); ++x) if (ink.at(x, y) !== 'w') ++n;
        return n;
      };
      for (const top of [0, 2 * exit.height * ratio]) {
        const rows = [];
        for (let y = top; y < top + h + h; ++y) rows.push(inked(y));
        assert.ok(rows.slice(0, h).some((n) => n > 0), `no text in the line at ${top}`);
        // Ink in the cells' last row that stops dead at the row below is a line cut off.
        const last = rows[h - 1], below = rows[h];
        assert.ok(!(last > 0 && below === 0), `the line at ${top} ends at its cells' edge: ${rows.join(' ')}`);
      }
    } finally {
      await page.close();
    }
  });
}
