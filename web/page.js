// The page around the program: who the subject is, where the rows go, and the end of the session.
//
// The rows: each Show hands the program's CSV row to this page. The page keeps every row of the
// session for the download at Exit. Given a data address (?post=URL, http or https only), it
// also sends each row there at once, one POST per row, the column header before the first row
// of the page. A row that cannot be sent is kept in the browser's storage and sent again, in
// order, until the receiver takes it; the subject sees a plain warning meanwhile. Rows kept by
// another tab or an earlier page go to the address that page was given, by whichever tab is open.
//
// Served by pvelmar-server (the page then carries <meta name="pvelmar-server" content="NAME">),
// the page asks the server for a run of its study NAME, runs the study the server gives, and
// sends each row to the run's own address, through the same queue. The study and the rows'
// address are then the server's: an address that gives post=, study= or the study's keys is
// refused, so that nobody believes the rows go elsewhere or that another study runs.
(function () {
  'use strict';

  const params = new URLSearchParams(location.search);
  const english = params.get('lang') === 'en';
  // The page's own texts speak the page's language: Japanese, or English with lang=en.
  const words = (ja, en) => (english ? en : ja);
  const served = document.querySelector('meta[name="pvelmar-server"]');
  const serverStudy = served ? served.content : null;
  const storeKey = 'pvelmar.unsent';          // an earlier version's single list of unsent rows
  const rowStore = 'unsent', movedStore = 'moved';  // in the 'pvelmar' IndexedDB database
  const byId = (id) => document.getElementById(id);

  const state = {
    participant: null,
    session: null,
    post: null,
    header: null,
    rows: [],
    headerQueued: false,
    sending: false,
    again: false,
    passes: 0,          // over the unsent rows, ended
    unsent: 0,          // rows of any tab in the store, when last counted
    ownUnsent: 0,       // of them this page's
    unkept: [],         // this page's rows the browser would not keep, oldest first: sent from here
    keeping: Promise.resolve(),  // the rows go into the store one after the other, in order
    // ms for a receiver to answer; without an answer by then the row is sent again. Whoever
    // drives the page may set another in window.PVelmarPage before the page's script runs.
    sendTimeLimit: (window.PVelmarPage && Number(window.PVelmarPage.sendTimeLimit)) || 15000,
    failed: false,
    retryDelay: 1000,
    retryTimer: null,
    downloaded: false,
    // The screen and the distance as measured before the first trial (measure()).
    measures: { pxPerMm: null, distanceMm: null, distanceSource: null },
  };
  window.PVelmarPage = state;  // for whoever drives the page: the tests, the benchmark

  // An address from the page's own, if one was given (Key: post=, complete=): only http and
  // https, resolved against the page, and without a user name or password, which the browser
  // refuses to send to. What = the address's name in the subject's words: [Japanese, English].
  function checkedAddress(key, what) {
    const raw = params.get(key);
    if (raw === null) return { url: null };
    try {
      const url = new URL(raw, location.href);
      if (url.protocol === 'http:' || url.protocol === 'https:') {
        if (url.username || url.password) {
          return { problem: words(what[0] + '（' + key + '=）にユーザー名やパスワードを含めることはできません。試行を始められません。',
            'The ' + what[1] + ' (' + key + '=) must not contain a user name or password; the trials cannot start.') };
        }
        return { url: url.href };
      }
    } catch (e) {
      // not a URL at all
    }
    return { problem: words(what[0] + '（' + key + '=）は http か https の URL でなければなりません。試行を始められません。',
      'The ' + what[1] + ' (' + key + '=) must be an http or https URL; the trials cannot start.') };
  }

  // Where the rows go.
  function dataAddress() { return checkedAddress('post', ['データの送信先', 'data address']); }

  // Where the subject goes once the session is over and its rows are safe: a recruiting panel's
  // completion page, which tells the panel that the subject finished.
  function completionAddress() { return checkedAddress('complete', ['完了ページのアドレス', 'completion address']); }

  // ---- Unsent rows --------------------------------------------------------------------------
  //
  // Every tab of the browser keeps its unsent rows in one IndexedDB store, one entry per row, so
  // that tabs add and take rows without writing over each other's; the store's transactions are
  // the same for every tab at once, which local storage's copies per tab are not. Any tab sends
  // any tab's rows: before sending a row a tab claims it for a while, so that no other tab sends
  // it meanwhile, and a row whose tab was closed during its claim is sent by another once the
  // claim ran out. A row is deleted by its id alone, and only once its receiver took it.

  const tab = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 10);
  let lastAt = 0;
  let seq = 0;

  // A claim lasts beyond the longest a send may take, so that a live tab's row is never taken
  // over while its answer may still come.
  const claimTime = () => state.sendTimeLimit + 5000;

  // Rows whose receiver took them: should deleting one fail, it is deleted again, never resent.
  const taken = new Set();

  let opened = null;
  function database() {
    if (!opened) {
      opened = new Promise((resolve) => {
        let request;
        try {
          request = indexedDB.open('pvelmar', 1);
        } catch (e) {
          resolve(null);  // storage switched off
          return;
        }
        request.onupgradeneeded = () => {
          request.result.createObjectStore(rowStore, { keyPath: 'id' });
          request.result.createObjectStore(movedStore);
        };
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => resolve(null);
      });
    }
    return opened;
  }

  // Runs Work(transaction, answer) in one transaction over Stores; resolves to what Work
  // answered once the transaction is committed, rejects when it is not.
  function transact(stores, mode, work) {
    return database().then((db) => new Promise((resolve, reject) => {
      if (!db) throw new Error('no storage');
      let result;
      const t = db.transaction(stores, mode);
      t.oncomplete = () => resolve(result);
      t.onabort = () => reject(t.error || new Error('not stored'));
      try {
        work(t, (value) => { result = value; });
      } catch (e) {
        t.abort();
      }
    }));
  }

  function byAge(a, b) {
    return (a.at - b.at) || (a.tab < b.tab ? -1 : a.tab > b.tab ? 1 : 0) || (a.seq - b.seq);
  }

  function storedRows() {
    return transact([rowStore], 'readonly', (t, answer) => {
      t.objectStore(rowStore).getAll().onsuccess = (event) => answer(event.target.result.sort(byAge));
    }).catch(() => []);
  }

  function keep(entry) {
    return transact([rowStore], 'readwrite', (t) => { t.objectStore(rowStore).add(entry); }).then(() => true, () => false);
  }

  function forget(entry) {
    return transact([rowStore], 'readwrite', (t) => { t.objectStore(rowStore).delete(entry.id); }).catch(() => {});
  }

  // Takes the oldest row that no other tab holds and whose tab has no older row waiting; not of
  // the tabs in Skip. Answers { entry } or, when other tabs hold rows, { until }: when the first
  // of their claims runs out.
  function claimNext(skip) {
    const now = Date.now();
    return transact([rowStore], 'readwrite', (t, answer) => {
      const store = t.objectStore(rowStore);
      store.getAll().onsuccess = (event) => {
        const firsts = new Set();
        let until = null;
        for (const e of event.target.result.sort(byAge)) {
          if (taken.has(e.id)) {
            store.delete(e.id);
            continue;
          }
          if (firsts.has(e.tab)) continue;
          firsts.add(e.tab);
          if (skip.has(e.tab)) continue;
          if (e.claim && e.claim.owner !== tab && e.claim.until > now) {
            until = until === null ? e.claim.until : Math.min(until, e.claim.until);
            continue;
          }
          e.claim = { owner: tab, until: now + claimTime() };
          store.put(e);
          answer({ entry: e });
          return;
        }
        answer({ until: until });
      };
    });
  }

  function unclaim(entry) {
    return transact([rowStore], 'readwrite', (t) => {
      const store = t.objectStore(rowStore);
      store.get(entry.id).onsuccess = (event) => {
        const e = event.target.result;
        if (e && e.claim && e.claim.owner === tab) {
          delete e.claim;
          store.put(e);
        }
      };
    }).catch(() => {});
  }

  // Rows an earlier version kept as one list in local storage: each moves to the store, in the
  // list's order, once only (a tab that reads the list after another moved it finds them
  // marked), and the list goes once all are moved.
  function moveOldRows() {
    let old;
    try {
      old = JSON.parse(localStorage.getItem(storeKey) || 'null');
    } catch (e) {
      return Promise.resolve();  // storage switched off, or a list this program did not write
    }
    if (!Array.isArray(old)) return Promise.resolve();
    return transact([rowStore, movedStore], 'readwrite', (t) => {
      old.forEach((e, i) => {
        if (!e || typeof e.url !== 'string' || typeof e.body !== 'string') return;
        const id = 'old-' + (typeof e.id === 'string' && e.id ? e.id : i);
        t.objectStore(movedStore).get(id).onsuccess = (event) => {
          if (event.target.result !== undefined) return;
          t.objectStore(movedStore).put(true, id);
          t.objectStore(rowStore).put({ id: id, url: e.url, body: e.body, at: 0, tab: '', seq: i });
        };
      });
    }).then(() => localStorage.removeItem(storeKey), () => {});
  }

  // Rows the browser would not keep are lost with the page: the subject is told that, and
  // offered every row of the page at once, rather than told that they are kept.
  function showWarning() {
    byId('pvelmar-unkept').hidden = !state.unkept.length;
    byId('pvelmar-unsent').hidden = !(state.failed && state.unsent > 0) || state.unkept.length > 0;
    // A page that kept no strip for warnings sends its rows without a word rather than cover the
    // figure; so do pages that only send what other pages left.
    if (!document.body.classList.contains('pvelmar-with-strip')) byId('pvelmar-unsent').hidden = true;
  }

  function retryLater() {
    clearTimeout(state.retryTimer);
    state.retryTimer = setTimeout(pump, state.retryDelay);
    state.retryDelay = Math.min(state.retryDelay * 2, 30000);
  }

  // True when Entry's receiver took it. A receiver that has not answered within the time limit
  // did not take it: the row goes again rather than holding up every row after it.
  function send(entry) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), state.sendTimeLimit);
    return fetch(entry.url, {
      signal: abort.signal,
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
    }).then((response) => response.ok, () => false).finally(() => clearTimeout(timer));
  }

  // One pass over the unsent rows, oldest first; a tab's next row only once its row before was
  // taken, so that each tab's rows arrive in order. Answers whether a row failed, and when rows
  // held by other tabs may be taken over.
  async function sendAll() {
    await moveOldRows();
    const skip = new Set();  // tabs whose row was not taken in this pass
    let failed = false;
    let next;
    for (;;) {
      next = await claimNext(skip).catch(() => ({ until: null }));  // no store: only this page's rows
      if (!next.entry) break;
      if (await send(next.entry)) {
        taken.add(next.entry.id);
        await forget(next.entry);
      } else {
        failed = true;
        skip.add(next.entry.tab);
        await unclaim(next.entry);
      }
    }
    // The rows only this page has come after its stored ones, once those are all taken.
    if (!skip.has(tab) && state.unkept.length && !(await storedRows()).some((e) => e.tab === tab)) {
      while (state.unkept.length) {
        if (!(await send(state.unkept[0]))) {
          failed = true;
          break;
        }
        state.unkept.shift();
      }
    }
    return { failed: failed, until: next.until };
  }

  async function countUnsent() {
    const rows = await storedRows();
    state.unsent = rows.length;
    state.ownUnsent = rows.filter((e) => e.tab === tab).length;
  }

  function pump() {
    if (state.sending) {
      state.again = true;  // rows added meanwhile: another pass once this one ends
      return;
    }
    state.sending = true;
    state.again = false;
    clearTimeout(state.retryTimer);
    sendAll().catch(() => ({ failed: true, until: null })).then(async (pass) => {
      await countUnsent();
      state.sending = false;
      state.passes += 1;
      state.failed = pass.failed || (state.failed && state.unsent + state.unkept.length > 0);
      showWarning();
      completeWhenSafe();
      if (state.again) {
        pump();
      } else if (pass.failed) {
        retryLater();
      } else {
        state.retryDelay = 1000;
        // Rows other tabs hold: taken over should their tab be gone when the claim runs out.
        if (pass.until !== null) state.retryTimer = setTimeout(pump, Math.max(0, pass.until - Date.now()) + 100);
      }
    });
  }

  window.addEventListener('online', () => { state.retryDelay = 1000; pump(); });
  state.unsentRows = storedRows;

  // ---- Rows from the program ----------------------------------------------------------------

  function pageRow(header, row) {
    state.header = header;
    state.rows.push(row);
    if (!state.post) return;
    const body = (state.headerQueued ? '' : header + '\n') + row + '\n';
    state.headerQueued = true;
    // Time first, then the tab and its count: rows sort in the order they were made, a tab's
    // own rows also when the clock goes back.
    lastAt = Math.max(lastAt, Date.now());
    seq += 1;
    state.ownUnsent += 1;
    const entry = { id: tab + '-' + seq, url: state.post, body: body, at: lastAt, tab: tab, seq: seq };
    // Once one row was not kept, the later ones stay with it, so that they go in order.
    state.keeping = state.keeping
      .then(() => (state.unkept.length ? false : keep(entry)))
      .then((kept) => {
        if (!kept) state.unkept.push(entry);
        showWarning();
        pump();
      });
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

  // Link offers every row of the page so far, as of the moment it is clicked.
  function offerRows(link) {
    link.addEventListener('click', () => {
      if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
      link.href = URL.createObjectURL(new Blob([csv()], { type: 'text/csv;charset=utf-8' }));
      link.download = fileName();
      state.downloaded = true;
      // The browser saves the file only after this click's default action: the page leaves later.
      setTimeout(completeWhenSafe, 0);
    });
  }
  offerRows(byId('pvelmar-unkept-download'));

  function ended() {
    byId('pvelmar-stage').hidden = true;
    const link = byId('pvelmar-download');
    offerRows(link);
    byId('pvelmar-end').hidden = false;
    state.ended = true;
    if (state.complete) byId('pvelmar-complete').hidden = false;
    link.focus();
    completeWhenSafe();
  }

  // After Exit, the subject goes on to the completion address once every row of the page is
  // sent, or, when they could not all be sent (or there is no data address), once the subject
  // has downloaded them: never with rows that only this page holds.
  function completeWhenSafe() {
    if (!state.complete || !state.ended || state.completing) return;
    const sent = state.post && !state.sending && state.ownUnsent === 0 && state.unkept.length === 0 && !state.failed;
    if (!sent && !state.downloaded) return;
    state.completing = true;
    location.assign(state.complete);
  }

  // Leaving the page with rows that are neither sent nor downloaded asks first.
  // Going on to the completion address is no leaving by mistake: the rows are downloaded, and
  // those still unsent stay in the browser's storage for the site's next page to send.
  window.addEventListener('beforeunload', (event) => {
    if (state.completing) return;
    if (state.ownUnsent || state.unkept.length || (state.rows.length && !state.post && !state.downloaded)) {
      event.preventDefault();
      event.returnValue = '';
    }
  });

  // ---- Measuring the screen and the distance ------------------------------------------------
  //
  // calibrate=card: before the first trial the subject holds a real ID-1 card (a bank card)
  // against the screen and makes the drawn one as wide with the keys: its width in device pixels,
  // the pixels the program draws in, gives the screen's pixels per millimetre.
  // calibrate=card,blind_spot: then the blind-spot method (the virtual chinrest) finds the
  // distance: the left eye on a square, a dot moving left vanishes 13.5° from it, and that
  // distance on the screen in millimetres over tan(13.5°) is the viewing distance.
  // distance=MM: the distance as given; the blind spot's, when both are there.

  const card = { widthMm: 85.60, heightMm: 53.98, cornerMm: 3.18, colour: '#2f5f9f' };
  const blindSpot = { degrees: 13.5, repeats: 5, squareMm: 8, dotMm: 6, startMm: 20, speedMm: 30 };

  // What the address asks to measure: { card, blindSpot }, or { problem }.
  function measuresAsked() {
    const raw = params.get('calibrate');
    if (raw === null || raw === '') return { card: false, blindSpot: false };
    const asked = raw.split(',');
    if (asked.some((a) => a !== 'card' && a !== 'blind_spot')) {
      return { problem: words('アドレスが求める較正（calibrate=）は card か card,blind_spot でなければなりません。試行を始められません。',
        'The address asks for a calibration (calibrate=) other than card or card,blind_spot; the trials cannot start.') };
    }
    // The blind spot's millimetres on the screen need the card's pixels per millimetre.
    return { card: true, blindSpot: asked.includes('blind_spot') };
  }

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
      const keys = (event) => step.key(event);
      document.addEventListener('keydown', keys);
      step.start((result) => {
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
    const m = state.measures;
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
  // distance from the square at each Space is kept in state.measures.blindSpotPx.
  function findBlindSpot(pxPerMm) {
    const canvas = calibrationCanvas();
    const context = canvas.getContext('2d');
    const m = state.measures;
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

  // What the address asked to measure, measured: { pxPerMm, distanceMm, distanceSource }, each
  // null when not known; null once the page has said why it cannot start.
  async function measure() {
    const asked = measuresAsked();
    if (asked.problem) return stop(asked.problem);
    const m = state.measures;
    if (asked.card) m.pxPerMm = await calibrateCard();
    if (asked.blindSpot && m.pxPerMm) m.distanceMm = await findBlindSpot(m.pxPerMm);
    byId('pvelmar-calibration').hidden = true;
    if (m.distanceMm) m.distanceSource = 'blind_spot';
    else if (params.get('distance') !== null) {
      m.distanceMm = params.get('distance');  // checked by the program as the desktop checks it
      m.distanceSource = 'given';
    }
    return m;
  }

  // The program's arguments for what was measured.
  function measureArgs(m) {
    const args = [];
    if (m.pxPerMm) args.push('--px-per-mm=' + m.pxPerMm);
    if (m.distanceMm) args.push('--viewing-distance=' + m.distanceMm, '--distance-source=' + m.distanceSource);
    return args;
  }

  // ---- Start --------------------------------------------------------------------------------

  function start() {
    Promise.all([counted, studyText()]).then(async ([, study]) => {
      const measures = study && (await measure());
      if (measures) load(study, measures);
    });
  }

  // The keys a study file holds, which the address may give instead of the file.
  const studyKeys = ['trials', 'practice', 'starts', 'order', 'seed', 'feedback', 'break_every'];

  // The study as a file's name and text: from a study file beside the page (study=NAME, fetched
  // from the page's own site only, so that an address cannot make the page load someone else's),
  // or from the study's keys in the address, written out as a file would hold them. The program
  // checks either as the desktop checks a study file. {} without a study; null once the page
  // has said why it cannot start.
  function studyText() {
    if (serverStudy !== null) return serverRun();
    const keys = studyKeys.filter((k) => params.get(k) !== null);
    const raw = params.get('study');
    if (raw === null) {
      if (keys.length === 0) return Promise.resolve({});
      return Promise.resolve({ name: 'address.study', text: keys.map((k) => k + ' = ' + params.get(k) + '\n').join('') });
    }
    if (keys.length > 0) {
      return Promise.resolve(stop(words('実験計画はファイル（study=）かその項目（' + keys.join(', ') + '）のどちらか一方で指定してください。試行を始められません。',
        'Give the study either as a file (study=) or as its keys (' + keys.join(', ') + '), not both; the trials cannot start.')));
    }
    let url;
    try {
      url = new URL(raw, location.href);
    } catch (e) {
      url = null;
    }
    if (!url || url.origin !== location.origin) {
      return Promise.resolve(stop(words('実験計画ファイル（study=）はこのページと同じサイトになければなりません。試行を始められません。',
        'The study file (study=) must be on this page\'s own site; the trials cannot start.')));
    }
    // A name with a stray % is no escape: it stays as it is.
    let name = url.pathname.split('/').pop();
    try {
      name = decodeURIComponent(name);
    } catch (e) {
      // kept undecoded
    }
    name = name || 'study';
    return fetch(url.href, { cache: 'no-store' }).then((response) => {
      if (!response.ok) throw Object.assign(new Error('answered'), { status: response.status });
      return response.text();
    }).then((text) => ({ name: name.replace(/[^\w.\-]/g, '_'), text: text }),
      (e) => stop(e.status
        ? words('実験計画ファイル ' + url.pathname + ' を読み込めませんでした（サーバーの応答: ' + e.status + '）。試行を始められません。',
          'The study file ' + url.pathname + ' could not be loaded (the server answered ' + e.status + '); the trials cannot start.')
        : words('実験計画ファイル ' + url.pathname + ' を読み込めませんでした（サーバーにつながりません）。試行を始められません。',
          'The study file ' + url.pathname + ' could not be loaded (the server cannot be reached); the trials cannot start.')));
  }

  // ---- A run of the server's study -----------------------------------------------------------
  //
  // One run a page: the server answers with its token, the rows' address and the study's text.
  // While the server cannot be reached or is busy (5xx), the subject is told so in plain words
  // and the page asks again, ever less often; a refusal (4xx) stops the page with the reason.
  async function serverRun() {
    const given = ['post', 'study'].concat(studyKeys).filter((k) => params.get(k) !== null);
    if (given.length) {
      return stop(words('この実験の計画と結果の送信先はサーバーが決めます。アドレスで ' + given.map((k) => k + '=').join('、') + ' を指定することはできません。試行を始められません。',
        'This study and where its rows go are the server\'s: the address may not give ' + given.map((k) => k + '=').join(', ') + '; the trials cannot start.'));
    }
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
          state.post = rows.href;
          state.run = run.run;
          return { name: serverStudy.replace(/[^\w.\-]/g, '_') + '.study', text: run.study };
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

  function stop(problem) {
    byId('pvelmar-stop').textContent = problem;
    byId('pvelmar-stop').hidden = false;
    return null;
  }

  // The recruiting panels' names for their IDs in the address, and the program's options for
  // them: Prolific's participant, study and session, MTurk's worker, assignment and HIT.
  const panelKeys = [
    ['PROLIFIC_PID', 'prolific-pid'], ['STUDY_ID', 'prolific-study-id'], ['SESSION_ID', 'prolific-session-id'],
    ['workerId', 'mturk-worker-id'], ['assignmentId', 'mturk-assignment-id'], ['hitId', 'mturk-hit-id'],
  ];

  // The address's participant, session and language go to the program as they are, as its
  // command line: it checks them as the desktop checks its own, and refuses what the desktop
  // refuses, saying why (pageRefused).
  function load(study, measures) {
    const args = measureArgs(measures);
    if (params.get('participant') !== null) args.push('--participant=' + params.get('participant'));
    if (params.get('session') !== null) args.push('--session=' + params.get('session'));
    for (const [key, option] of panelKeys) {
      if (params.get(key) !== null) args.push('--' + option + '=' + params.get(key));
    }
    if (params.get('lang') !== null) args.push('--lang=' + params.get('lang'));
    if (study.name) args.push('--study=/study/' + study.name);
    let refused = false;
    window.Module = {
      arguments: args,
      preRun: [() => {
        if (!study.name) return;
        window.Module.FS.mkdir('/study');
        window.Module.FS.writeFile('/study/' + study.name, study.text);
      }],
      pageRow: pageRow,
      pageRefused: (why) => {
        refused = true;
        askWho(words('このアドレスは使えません: ' + why + '。', 'The address cannot be used: ' + why + '.'));
      },
      pageStopped: (why) => {
        refused = true;
        stop(words('この実験計画は使えません: ' + why + '。試行を始められません。', 'The study cannot be used: ' + why + '; the trials cannot start.'));
      },
      onFormClosed: ended,
      postRun: [() => {
        if (refused) return;
        document.documentElement.dataset.ready = '1';
        performance.mark('pvelmar-ready');
      }],
    };
    const script = document.createElement('script');
    script.src = 'PVelmar.js';
    document.body.appendChild(script);
  }

  // Asks for the participant (and session and language); the answer opens the page again with
  // them in its address, so that they go through the program's checks as any address does.
  function askWho(problem) {
    const form = byId('pvelmar-who');
    form.hidden = false;
    if (problem) {
      byId('pvelmar-who-problem').textContent = problem;
      byId('pvelmar-who-problem').hidden = false;
    }
    form.participant.value = params.get('participant') || '';
    form.session.value = params.get('session') || '';
    form.elements.namedItem('lang').value = params.get('lang') === 'en' ? 'en' : 'ja';
    form.participant.focus();
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const next = new URLSearchParams(params);
      next.set('participant', form.participant.value);
      if (form.session.value === '') next.delete('session');
      else next.set('session', form.session.value);
      next.set('lang', form.elements.namedItem('lang').value);
      location.assign('?' + next.toString());
    });
  }

  const address = dataAddress();
  if (address.problem) {
    stop(address.problem);
    return;
  }
  state.post = address.url;  // served by pvelmar-server: the run's, once the server gave one
  const completion = completionAddress();
  if (completion.problem) {
    stop(completion.problem);
    return;
  }
  state.complete = completion.url;
  if (params.get('lang') === 'en') document.documentElement.lang = 'en';
  // Rows left by pages that could not send them go first; the subject is told until they are.
  // The form waits for this count: a page with rows to send gets the strip for its warnings
  // before its client area is first measured.
  const counted = countUnsent().then(() => {
    let oldRows = false;
    try {
      oldRows = localStorage.getItem(storeKey) !== null;
    } catch (e) {
      // storage switched off: no rows there
    }
    state.failed = state.unsent > 0 || oldRows;
    if (state.post || serverStudy !== null || state.failed) document.body.classList.add('pvelmar-with-strip');
    showWarning();
    pump();
  });

  // A subject sent by a panel is known by the panel's ID: the program takes it as the
  // participant, and nobody is asked.
  state.participant = params.get('participant') !== null ? params.get('participant') : params.get('PROLIFIC_PID') !== null ? params.get('PROLIFIC_PID') : params.get('workerId');
  state.session = params.get('session');
  if (state.participant === null) askWho('');
  else start();
})();
