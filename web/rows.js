// The page's rows: each Show hands the program's CSV row to the page, which keeps every row of the
// session for the download at Exit. Given a data address (post=, or the server's run), it also
// sends each row there at once, one POST per row, the column header before the first row of the
// page. A row that cannot be sent is kept in the browser's storage and sent again, in order,
// until the receiver takes it; the subject sees a plain warning meanwhile. Rows kept by another
// tab or an earlier page go to the address that page was given, by whichever tab is open.
//
// Every tab of the browser keeps its unsent rows in one IndexedDB store, one entry per row, so
// that tabs add and take rows without writing over each other's; the store's transactions are
// the same for every tab at once, which local storage's copies per tab are not. Any tab sends
// any tab's rows: before sending a row a tab claims it for a while, so that no other tab sends
// it meanwhile, and a row whose tab was closed during its claim is sent by another once the
// claim ran out. A row is deleted by its id alone, and only once its receiver took it.
import { byId } from './page-common.js';
import { sendTimeLimit } from './probe.js';

const storeKey = 'pvelmar.unsent';          // an earlier version's single list of unsent rows
const rowStore = 'unsent', movedStore = 'moved';  // in the 'pvelmar' IndexedDB database

const state = {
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
  failed: false,
  retryDelay: 1000,
  retryTimer: null,
};

// Called after every pass over the unsent rows, and whenever a row was added.
let changed = () => {};

const tab = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 10);
let lastAt = 0;
let seq = 0;

// A claim lasts beyond the longest a send may take, so that a live tab's row is never taken
// over while its answer may still come.
const claimTime = () => sendTimeLimit + 5000;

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

export function storedRows() {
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
  const timer = setTimeout(() => abort.abort(), sendTimeLimit);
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
    changed();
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

// Rows left by pages that could not send them go first; the subject is told until they are.
// Resolves once they are counted: a page with rows to send (WithStrip, or rows left) gets the
// strip for its warnings before its client area is first measured. Changed is called after
// every pass and every row.
export function startRows(post, withStrip, onChange) {
  state.post = post;
  changed = onChange;
  return countUnsent().then(() => {
    let oldRows = false;
    try {
      oldRows = localStorage.getItem(storeKey) !== null;
    } catch (e) {
      // storage switched off: no rows there
    }
    state.failed = state.unsent > 0 || oldRows;
    if (withStrip || state.failed) document.body.classList.add('pvelmar-with-strip');
    showWarning();
    pump();
  });
}

// Where the rows go from now on: the server's run gives its own address.
export function sendRowsTo(url) {
  state.post = url;
}

// A row of the program's, its header line beside it.
export function addRow(header, row) {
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

// Every row of the page so far as one CSV file's text.
export function csv() {
  return state.header === null ? '' : [state.header].concat(state.rows).join('\n') + '\n';
}

export const rowsSoFar = () => state.rows.slice();
export const header = () => state.header;
export const passes = () => state.passes;
export const hasAddress = () => state.post !== null;

// Whether every row of this page has reached its receiver: none in a pass, in the store or
// only here, and none failed since.
export const allSent = () => !state.sending && state.ownUnsent === 0 && state.unkept.length === 0 && !state.failed;
// Whether this page is sending, or holds rows only it can send: any tab's rows, not only its own.
export const sending = () => state.sending || state.unkept.length > 0;

// Whether leaving now would lose rows that are neither sent nor kept for the site's next page.
export const unsafeToLeave = (downloaded) =>
  state.ownUnsent > 0 || state.unkept.length > 0 || (state.rows.length > 0 && !state.post && !downloaded);
