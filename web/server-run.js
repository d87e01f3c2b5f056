// A run of pvelmar-server's study (the page then carries <meta name="pvelmar-server"
// content="NAME">): one run a page. The server answers with its token, the rows' address and the
// study's text. While the server cannot be reached or is busy (5xx), the subject is told so in
// plain words and the page asks again, ever less often; a refusal (4xx) stops the page with the
// reason. The address may not say otherwise of the study or the rows: the program refuses that.
import { words, byId, stop } from './page-common.js';

// Resolves to { text, rows }: the study's text and the run's address for its rows; null once
// the page has said why it cannot start.
export async function serverRun() {
  const wait = byId('pvelmar-wait');
  for (let delay = 1000; ; delay = Math.min(2 * delay, 30000)) {
    let status = 0;
    try {
      const response = await fetch('runs', { method: 'POST', cache: 'no-store', credentials: 'same-origin', redirect: 'error' });
      status = response.status;
      if (response.ok) {
        const run = await response.json();
        const rows = new URL(run.rows, location.href);
        if (typeof run.study !== 'string' || rows.origin !== location.origin) throw new Error('not a run');
        wait.hidden = true;
        return { text: run.study, rows: rows.href };
      }
    } catch (e) {
      // not reached, or no run in the answer: asked again
    }
    if (status >= 400 && status < 500 && status !== 408 && status !== 429) {
      wait.hidden = true;
      return stop(words('この実験はここでは行えません（サーバーの応答: ' + status + '）。このアドレスを案内した人にお知らせください。',
        'This study cannot be run here (the server answered ' + status + '). Please tell whoever gave you this address.'));
    }
    wait.hidden = false;
    await new Promise((resolve) => setTimeout(resolve, delay));
  }
}
