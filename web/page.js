// The page around the program: who the subject is, where the rows go, and the end of the session.
// Its parts, each a module by concern: the rows' queue (rows.js), the calibrations
// (calibration.js), the form that asks who the subject is (who.js), a study file beside the page
// (study-file.js), a run of pvelmar-server's study (server-run.js), the end of the session
// (end.js), and the program's host (host.js), which the jsPsych plugin shares. What the address
// means for the trials (who the subject is, the panels' IDs, the study made of its keys, what is
// refused) is the program's: the page hands it location.search as it is.
//
// Served by pvelmar-server (the page then carries <meta name="pvelmar-server" content="NAME">),
// the page asks the server for a run of its study NAME, runs the study the server gives, and
// sends each row to the run's own address, through the same queue. The study and the rows'
// address are then the server's: an address that gives post=, study= or the study's keys is
// refused, so that nobody believes the rows go elsewhere or that another study runs.
import { open } from './host.js';
import { params, english, words, byId, stop } from './page-common.js';
import { startRows, sendRowsTo, addRow, rowsSoFar, header, passes, allSent, sending, storedRows } from './rows.js';
import { measure, measuresSoFar } from './calibration.js';
import { askWho } from './who.js';
import { fetchStudyFile } from './study-file.js';
import { serverRun } from './server-run.js';
import { endWith, ended, offerRows, completeWhenSafe } from './end.js';
import { installProbe } from './probe.js';

const served = document.querySelector('meta[name="pvelmar-server"]');
const serverStudy = served ? served.content : null;
let started = false;

installProbe({
  rows: rowsSoFar,
  header: header,
  measures: measuresSoFar,
  passes: passes,
  allSent: allSent,
  sending: sending,
  unsentRows: storedRows,
  started: () => started,
});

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

// The study the program is to run, as the host hands it over: the server's run, or a study file
// beside the page; {} when the program has none or makes it of the address's keys; null once
// the page has said why it cannot start.
async function studyFor(program) {
  if (serverStudy !== null) {
    const run = await serverRun();
    if (!run) return null;
    sendRowsTo(run.rows);
    return { studyText: run.text, studyName: serverStudy };
  }
  if (program.studyFile !== null) {
    const file = await fetchStudyFile(program.studyFile);
    return file && { studyText: file.text, studyFile: file.file };
  }
  return {};
}

async function main() {
  // Where the rows go, and where the subject goes once the session is over and its rows are
  // safe: a recruiting panel's completion page, which tells the panel that the subject finished.
  const post = checkedAddress('post', ['データの送信先', 'data address']);
  if (post.problem) return stop(post.problem);
  const complete = checkedAddress('complete', ['完了ページのアドレス', 'completion address']);
  if (complete.problem) return stop(complete.problem);
  if (english) document.documentElement.lang = 'en';
  // The form waits for this count: a page with rows to send gets the strip for its warnings
  // before its client area is first measured.
  const counted = startRows(post.url, post.url !== null || serverStudy !== null, completeWhenSafe);

  const program = await open({
    address: location.search,
    served: serverStudy !== null,
    stage: byId('pvelmar-stage'),
    row: addRow,
    // A value the desktop would refuse: the page asks again, saying why.
    refused: (why) => askWho(words('このアドレスは使えません: ' + why + '。', 'The address cannot be used: ' + why + '.')),
    stopped: (why) => stop(words('この実験計画は使えません: ' + why + '。試行を始められません。',
      'The study cannot be used: ' + why + '; the trials cannot start.')),
    closed: ended,
  });
  // A subject sent by a panel is known by the panel's ID, and nobody is asked.
  if (program.ask) return askWho('');
  if (program.stop) return stop(program.stop);
  endWith(program.participant, program.session, complete.url);
  const study = await studyFor(program);
  if (!study) return null;
  await counted;
  const measures = await measure(program.calibrate);
  started = true;
  if (program.run(Object.assign({ measures: measures }, study))) {
    document.documentElement.dataset.ready = '1';
    performance.mark('pvelmar-ready');
  }
  return null;
}

offerRows(byId('pvelmar-unkept-download'));
main().catch(() => stop(words('プログラムを読み込めませんでした。試行を始められません。',
  'The program could not be loaded; the trials cannot start.')));
