// The page around the program: who the subject is, where the rows go, and the end of the session.
//
// The rows: each Show hands the program's CSV row to this page. The page keeps every row of the
// session for the download at Exit. Given a data address (?post=URL, http or https only), it
// also sends each row there at once, one POST per row, the column header before the first row
// of the page. A row that cannot be sent is kept in the browser's local storage and sent again,
// in order, until the receiver takes it; the subject sees a plain warning meanwhile. Rows kept
// from an earlier page that could not send them go, first, to the address that page was given.
(function () {
  'use strict';

  const params = new URLSearchParams(location.search);
  const storeKey = 'pvelmar.unsent';
  const byId = (id) => document.getElementById(id);

  const state = {
    participant: null,
    session: null,
    post: null,
    header: null,
    rows: [],
    headerQueued: false,
    queue: [],          // { id, url, body }: not yet taken by their receiver, oldest first
    sending: false,
    failed: false,
    retryDelay: 1000,
    retryTimer: null,
    downloaded: false,
  };
  window.PVelmarPage = state;  // for whoever drives the page: the tests, the benchmark

  // Participant and session go into the rows as they are: printable text only.
  function validId(value) {
    return typeof value === 'string' && value.length > 0 && value.length <= 200 && !/[\u0000-\u001f\u007f]/.test(value);
  }

  // The data address, if one was given: only http and https, resolved against the page.
  function dataAddress() {
    const raw = params.get('post');
    if (raw === null) return { url: null };
    try {
      const url = new URL(raw, location.href);
      if (url.protocol === 'http:' || url.protocol === 'https:') return { url: url.href };
    } catch (e) {
      // not a URL at all
    }
    return { problem: 'The data address (post=) must be an http or https URL; the trials cannot start.' };
  }

  // ---- Unsent rows --------------------------------------------------------------------------

  function loadQueue() {
    try {
      const stored = JSON.parse(localStorage.getItem(storeKey) || '[]');
      return Array.isArray(stored) ? stored.filter((e) => e && typeof e.url === 'string' && typeof e.body === 'string') : [];
    } catch (e) {
      return [];
    }
  }

  function saveQueue() {
    try {
      if (state.queue.length) localStorage.setItem(storeKey, JSON.stringify(state.queue));
      else localStorage.removeItem(storeKey);
    } catch (e) {
      // Storage refused (full, or switched off): the rows still wait in this page.
    }
  }

  function showWarning() {
    byId('pvelmar-unsent').hidden = !(state.failed && state.queue.length);
  }

  function retryLater() {
    clearTimeout(state.retryTimer);
    state.retryTimer = setTimeout(pump, state.retryDelay);
    state.retryDelay = Math.min(state.retryDelay * 2, 30000);
  }

  // Sends the oldest unsent row; the next one only once that one was taken, so that the rows
  // arrive in order and a row is sent again only when its receiver did not take it.
  function pump() {
    if (state.sending || !state.queue.length) {
      showWarning();
      return;
    }
    const entry = state.queue[0];
    state.sending = true;
    fetch(entry.url, {
      method: 'POST',
      body: entry.body,
      // A simple request: no preflight, so that the plainest receiver will do.
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      mode: 'cors',
      credentials: 'omit',
      redirect: 'error',  // the rows go to that address and nowhere else
      referrerPolicy: 'no-referrer',
      cache: 'no-store',
      keepalive: entry.body.length < 60000,
    }).then((response) => {
      if (!response.ok) throw new Error('HTTP ' + response.status);
    }).then(() => {
      state.sending = false;
      state.queue = state.queue.filter((e) => e.id !== entry.id);
      saveQueue();
      state.failed = false;
      state.retryDelay = 1000;
      pump();
    }, () => {
      state.sending = false;
      state.failed = true;
      showWarning();
      retryLater();
    });
  }

  window.addEventListener('online', () => { state.retryDelay = 1000; pump(); });

  // ---- Rows from the program ----------------------------------------------------------------

  function pageRow(header, row) {
    state.header = header;
    state.rows.push(row);
    if (!state.post) return;
    const body = (state.headerQueued ? '' : header + '\n') + row + '\n';
    state.headerQueued = true;
    state.queue.push({ id: Date.now().toString(36) + '-' + Math.random().toString(36).slice(2), url: state.post, body: body });
    saveQueue();
    pump();
  }

  function csv() {
    return state.header === null ? '' : [state.header].concat(state.rows).join('\n') + '\n';
  }

  function fileName() {
    const safe = (s) => s.replace(/[^A-Za-z0-9_.-]+/g, '_').slice(0, 60);
    const parts = ['pvelmar', safe(state.participant)];
    if (state.session) parts.push(safe(state.session));
    parts.push(new Date().toISOString().slice(0, 10));
    return parts.join('-') + '.csv';
  }

  function ended() {
    byId('pvelmar-stage').hidden = true;
    const link = byId('pvelmar-download');
    link.href = URL.createObjectURL(new Blob([csv()], { type: 'text/csv;charset=utf-8' }));
    link.download = fileName();
    link.addEventListener('click', () => { state.downloaded = true; });
    byId('pvelmar-end').hidden = false;
    link.focus();
  }

  // Leaving the page with rows that are neither sent nor downloaded asks first.
  window.addEventListener('beforeunload', (event) => {
    if (state.queue.length || (state.rows.length && !state.post && !state.downloaded)) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  // ---- Start --------------------------------------------------------------------------------

  function start() {
    window.Module = {
      arguments: ['--participant', state.participant]
        .concat(state.session ? ['--session', state.session] : [])
        .concat(params.get('lang') === 'en' ? ['--lang', 'en'] : []),
      pageRow: pageRow,
      onFormClosed: ended,
      postRun: [() => {
        document.documentElement.dataset.ready = '1';
        performance.mark('pvelmar-ready');
      }],
    };
    const script = document.createElement('script');
    script.src = 'PVelmar.js';
    document.body.appendChild(script);
  }

  function askWho(problem) {
    const form = byId('pvelmar-who');
    form.hidden = false;
    if (problem) {
      byId('pvelmar-who-problem').textContent = problem;
      byId('pvelmar-who-problem').hidden = false;
    }
    form.participant.value = params.get('participant') || '';
    form.session.value = params.get('session') || '';
    form.participant.focus();
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const p = form.participant.value.trim(), s = form.session.value.trim();
      if (!validId(p) || (s && !validId(s))) {
        byId('pvelmar-who-problem').textContent = 'Please give a participant ID (and session) without line breaks.';
        byId('pvelmar-who-problem').hidden = false;
        return;
      }
      state.participant = p;
      state.session = s || null;
      form.hidden = true;
      start();
    });
  }

  const address = dataAddress();
  if (address.problem) {
    byId('pvelmar-stop').textContent = address.problem;
    byId('pvelmar-stop').hidden = false;
    return;
  }
  state.post = address.url;
  state.queue = loadQueue();
  if (state.queue.length) {
    // Left by an earlier page that could not send them: they go first.
    state.failed = true;
    pump();
  }

  const p = params.get('participant'), s = params.get('session');
  if (validId(p) && (s === null || s === '' || validId(s))) {
    state.participant = p;
    state.session = s || null;
    start();
  } else {
    askWho(p === null ? '' : 'The participant ID in the address cannot be used.');
  }
})();
