// The end of the session: Exit leaves the form for the end page, which offers the page's rows for
// download, and then goes on to the completion address (complete=), if any, once the rows are
// safe. Leaving the page with rows that are neither sent nor downloaded asks first.
import { byId } from './page-common.js';
import { csv, hasAddress, allSent, unsafeToLeave } from './rows.js';

const session = { who: null, session: null, complete: null, ended: false, downloaded: false, completing: false };

// Who: the participant and session the rows name, for the file's name; Complete: the
// completion address, or null.
export function endWith(who, sessionName, complete) {
  session.who = who;
  session.session = sessionName;
  session.complete = complete;
}

function fileName() {
  const safe = (s) => s.replace(/[^A-Za-z0-9_.-]+/g, '_').slice(0, 60);
  const parts = ['pvelmar', safe(session.who || '')];
  if (session.session) parts.push(safe(session.session));
  parts.push(new Date().toISOString().slice(0, 10));
  return parts.join('-') + '.csv';
}

// Link offers every row of the page so far, as of the moment it is clicked.
export function offerRows(link) {
  link.addEventListener('click', () => {
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([csv()], { type: 'text/csv;charset=utf-8' }));
    link.download = fileName();
    session.downloaded = true;
    // The browser saves the file only after this click's default action: the page leaves later.
    setTimeout(completeWhenSafe, 0);
  });
}

export function ended() {
  byId('pvelmar-stage').hidden = true;
  const link = byId('pvelmar-download');
  offerRows(link);
  byId('pvelmar-end').hidden = false;
  session.ended = true;
  if (session.complete) byId('pvelmar-complete').hidden = false;
  link.focus();
  completeWhenSafe();
}

// After Exit, the subject goes on to the completion address once every row of the page is
// sent, or, when they could not all be sent (or there is no data address), once the subject
// has downloaded them: never with rows that only this page holds.
export function completeWhenSafe() {
  if (!session.complete || !session.ended || session.completing) return;
  const sent = hasAddress() && allSent();
  if (!sent && !session.downloaded) return;
  session.completing = true;
  location.assign(session.complete);
}

// Going on to the completion address is no leaving by mistake: the rows are downloaded, and
// those still unsent stay in the browser's storage for the site's next page to send.
window.addEventListener('beforeunload', (event) => {
  if (session.completing) return;
  if (unsafeToLeave(session.downloaded)) {
    event.preventDefault();
    event.returnValue = '';
  }
});
