// An example PVelmar experiment in jsPsych: full screen, the screen and the viewing distance
// measured with the virtual chinrest, instructions, one practice trial and four recorded trials
// (one per start), and the data saved at the end. Copy it and change the study to suit.
//
// Opened from a panel, the address carries the subject's IDs (Prolific: PROLIFIC_PID, STUDY_ID,
// SESSION_ID; MTurk: workerId, assignmentId, hitId): the plugin puts them into every row. Given
// complete=URL (the panel's completion link), the subject goes there once the data are saved.
const params = new URLSearchParams(location.search);

const jsPsych = initJsPsych({
  on_finish: () => {
    const rows = jsPsych.data.get();
    // On JATOS (with jatos.js loaded, and jsPsych.run inside jatos.onLoad(...)), instead:
    //   jatos.appendResultData(rows.csv()).then(() => jatos.endStudyAndRedirect(completeUrl));
    // On Pavlovia, the pavlovia plugin's "finish" command saves the data; on Cognition.run the
    // site saves jsPsych's data by itself. Here, locally: a CSV file in the browser's downloads.
    rows.localSave('csv', 'pvelmar-' + (params.get('PROLIFIC_PID') || params.get('workerId') || 'local') + '.csv');
    document.documentElement.dataset.finished = '1';
    const complete = params.get('complete');
    if (complete && /^https?:/.test(complete)) location.assign(complete);
  },
});
window.experiment = jsPsych;  // for whoever drives the page: the tests

const timeline = [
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
      '<p>When they look equal, press <b>Show</b> (or Space). The first trial is for practice.</p>',
    ],
    show_clickable_nav: true,
    button_label_next: 'Start',
  },
  {
    type: jsPsychPvelmar,
    lang: 'en',
    starts: ['-15%', '-5%', '5%', '15%'],
    trials: 4,
    practice: 1,
    feedback: 'none',
  },
  {
    type: jsPsychHtmlKeyboardResponse,
    stimulus: '<p>Thank you! Press any key to save your data and finish.</p>',
  },
];

jsPsych.run(timeline);
