// An example PVelmar experiment in jsPsych: full screen, the screen and the viewing distance
// measured with the virtual chinrest, instructions, one practice trial and four recorded trials
// (one per start), the data saved as they come. Copy it and change the study to suit.
//
// Opened from a panel, the address carries the subject's IDs under the panel's own names (see
// docs/online.md): the plugin puts them into every row. Given
// complete=URL (the panel's completion link), the subject goes there once the data are saved.
//
// Where the data go: served by pvelmar-server (at /jspsych-pvelmar/examples/experiment.html) and
// given study=NAME, the example asks the server for a run of its study NAME (POST /NAME/runs),
// runs the study the server gives, and posts each row to the run as it comes, in order, again
// and again until the server has taken it. Without study=, it runs its own study below and the
// data are downloaded at the end.
const params = new URLSearchParams(location.search);
const serverStudy = params.get('study');

// A line for the subject outside jsPsych's display (before it starts, and while rows are sent).
function say(text) {
  let p = document.getElementById('example-status');
  if (!p) {
    p = document.createElement('p');
    p.id = 'example-status';
    p.setAttribute('role', 'status');
    p.style.cssText = 'max-width: 40em; margin: 2em auto; font: 16px sans-serif;';
    document.body.appendChild(p);
  }
  p.hidden = !text;
  p.textContent = text;
}

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A run of the server's study: { rows: its rows' address, study: its text }, or null once the
// subject has been told why there is none. While the server cannot be reached or is busy, the
// subject is told so and it is asked again.
async function serverRun(name) {
  // The server's names for its studies: letters, digits, _ and -.
  if (!/^[A-Za-z0-9_-]{1,64}$/.test(name)) {
    say(`This address names no study the server could host (study=${name}).`);
    return null;
  }
  const runs = new URL(`../../${name}/runs`, location.href);
  for (let delay = 1000; ; delay = Math.min(2 * delay, 30000)) {
    let status = 0;
    try {
      const response = await fetch(runs, { method: 'POST', cache: 'no-store', redirect: 'error' });
      status = response.status;
      if (response.ok) {
        const run = await response.json();
        say('');
        return { rows: new URL(run.rows, location.href).href, study: run.study };
      }
    } catch (e) {
      // not reached, or no run in the answer: asked again
    }
    if (status >= 400 && status < 500 && status !== 408 && status !== 429) {
      say(`The study cannot be run here (the server answered ${status}). Please tell whoever gave you this address.`);
      return null;
    }
    say('Getting the study ready: its server cannot be reached just now. Please keep this page open; it tries again by itself.');
    await wait(delay);
  }
}

// The rows on their way to the server, oldest first: one at a time, so that they arrive in
// order; a row the server did not take (no answer, 503 while its database is away) goes again
// after 1, 2, 4 … 30 seconds.
const outbox = { url: null, rows: [], sending: false, delay: 1000, idle: [] };

async function sendRows() {
  if (outbox.sending) return;
  outbox.sending = true;
  while (outbox.rows.length) {
    let taken = false;
    try {
      const response = await fetch(outbox.url, {
        method: 'POST', body: outbox.rows[0], headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
        cache: 'no-store', redirect: 'error', keepalive: true,
      });
      taken = response.ok;
    } catch (e) {
      // not reached: sent again
    }
    if (taken) {
      outbox.rows.shift();
      outbox.delay = 1000;
    } else {
      await wait(outbox.delay);
      outbox.delay = Math.min(2 * outbox.delay, 30000);
    }
  }
  outbox.sending = false;
  for (const resolve of outbox.idle.splice(0)) resolve();
}

// Resolves once every row so far is on the server.
function allSent() {
  return outbox.rows.length === 0 ? Promise.resolve() : new Promise((resolve) => outbox.idle.push(resolve));
}

// Named after the participant the program recorded (a panel's ID, when a panel sent the subject).
const fileName = () => {
  const rows = jsPsych.data.get().filter({ trial_type: 'pvelmar' }).values();
  const who = rows.length ? String(rows[rows.length - 1].participant) : 'local';
  return 'pvelmar-' + who.replace(/[^A-Za-z0-9_-]/g, '_') + '.csv';
};

const jsPsych = initJsPsych({
  // Every row as it comes: on JATOS (with jatos.js loaded, and the start inside
  // jatos.onLoad(...)), jatos.appendResultData(JSON.stringify(data)) here saves as it goes.
  on_data_update: (data) => {
    const csv = jsPsychPvelmar.csv(data);  // the program's own CSV text of a PVelmar row
    if (outbox.url && csv) {
      outbox.rows.push(csv);
      sendRows();
    }
  },
  on_finish: async () => {
    if (outbox.url) {
      if (outbox.rows.length) {
        say('Your data are being saved. Please keep this page open.');
        // Should the server stay away, the subject can still keep the data.
        const link = document.createElement('button');
        link.textContent = 'Download the data instead';
        link.addEventListener('click', () => jsPsych.data.get().localSave('csv', fileName()));
        document.getElementById('example-status').after(link);
        await allSent();
        link.remove();
      }
      say('Your data are saved. Thank you!');
    } else {
      // On Pavlovia, the pavlovia plugin's "finish" command saves the data; on Cognition.run the
      // site saves jsPsych's data by itself. Here, locally: a CSV file in the browser's downloads.
      jsPsych.data.get().localSave('csv', fileName());
    }
    document.documentElement.dataset.finished = '1';
    const complete = params.get('complete');
    if (complete && /^https?:/.test(complete)) location.assign(complete);
  },
});
window.experiment = jsPsych;  // for whoever drives the page: the tests

// The study: the server's, or this one.
function study(run) {
  const shown = { lang: 'en' };
  if (run) return Object.assign(shown, { study_text: run.study, study_name: serverStudy });
  return Object.assign(shown, { starts: ['-15%', '-5%', '5%', '15%'], trials: 4, practice: 1, feedback: 'none' });
}

function timeline(run) {
  return [
    {
      type: jsPsychFullscreen,
      fullscreen_mode: true,
      message: '<p>The experiment runs in full screen.</p>',
      button_label: 'Full screen',
    },
    {
      type: jsPsychInstructions,
      pages: [
        '<p>First we measure your screen and how far you sit from it.</p>' +
        '<p>Hold a credit card (or any card of that size) against the screen and drag the corner of the ' +
        'grey box until the box matches the card. Then follow the steps for the distance.</p>',
      ],
      show_clickable_nav: true,
      button_label_next: 'Next',
    },
    {
      type: jsPsychVirtualChinrest,
      blindspot_reps: 3,
      // The plugin must not rescale the page: the trials are drawn to the pixel.
      resize_units: 'none',
    },
    {
      type: jsPsychInstructions,
      pages: [
        '<p>In each trial you see two lines. Press <b>GO</b> to start.</p>' +
        '<p>Make the lower bar look as long as the upper one: <b>N</b> makes it shorter, <b>M</b> longer.</p>' +
        '<p>When they look equal, click <b>Show</b>. The first trials may be for practice.</p>',
      ],
      show_clickable_nav: true,
      button_label_next: 'Start',
    },
    // One trial of jsPsych's per Show, on one program: its rows are saved as they come.
    jsPsychPvelmar.study(study(run)),
    {
      type: jsPsychHtmlKeyboardResponse,
      stimulus: '<p>Thank you! Press any key to finish.</p>',
    },
  ];
}

(async () => {
  let run = null;
  if (serverStudy !== null) {
    run = await serverRun(serverStudy);
    if (!run) return;
    outbox.url = run.rows;
  }
  jsPsych.run(timeline(run));
})();
