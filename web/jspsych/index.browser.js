// PVelmar as a jsPsych 8 plugin: one plugin trial runs the program in the display element, either
// a number of trials (GO to Show, `trials`, no study) or a whole study (its keys as parameters),
// and every Show becomes one row of jsPsych's data with the program's own column names. The
// plugin sends nothing itself: the experiment saves jsPsych's data as its host documents.
//
// Loaded as a classic script after jsPsych; it defines jsPsychPvelmar (the class, as jsPsych's own
// plugins' browser builds do) and loads the program (pvelmar-program.js and .wasm, beside this
// file) at its first trial.
var jsPsychPvelmar = (function (jspsych) {
  'use strict';

  const here = (document.currentScript && document.currentScript.src) || location.href;
  const P = jspsych.ParameterType;

  const info = {
    name: 'pvelmar',
    version: '@PROJECT_VERSION@',
    parameters: {
      /** The participant's ID; by default the address's `participant`, else the panel's ID, else one drawn for the experiment. */
      participant: { type: P.STRING, default: null },
      /** The session, recorded in every row; by default the address's `session`. */
      session: { type: P.STRING, default: null },
      /** The texts' language: 'ja' or 'en'; by default the address's `lang`, else Japanese. */
      lang: { type: P.STRING, default: null },
      /** Without `starts`: how many trials (GO to Show) the plugin trial runs. With `starts`: the study's recorded trials. */
      trials: { type: P.INT, default: 1 },
      /** The study's starting adjustments (pixels like -20 or percentages like '-15%'); given, the plugin trial runs a study. */
      starts: { type: P.STRING, default: [], array: true },
      /** Practice trials before the study's recorded ones. */
      practice: { type: P.INT, default: null },
      /** The study's order: 'shuffled' or 'fixed'. */
      order: { type: P.STRING, default: null },
      /** The seed of a shuffled study's order; without one each session draws its own. */
      seed: { type: P.INT, default: null },
      /** Whether the subject sees the lengths after each trial: 'lengths' or 'none'. */
      feedback: { type: P.STRING, default: null },
      /** A pause after every so many recorded trials. */
      break_every: { type: P.INT, default: null },
      /** The study's name in the rows. */
      study_name: { type: P.STRING, default: 'jspsych' },
      /** Recruiting panels' IDs; by default from the address (PROLIFIC_PID, STUDY_ID, SESSION_ID, workerId, assignmentId, hitId). */
      prolific_pid: { type: P.STRING, default: null },
      prolific_study_id: { type: P.STRING, default: null },
      prolific_session_id: { type: P.STRING, default: null },
      mturk_worker_id: { type: P.STRING, default: null },
      mturk_assignment_id: { type: P.STRING, default: null },
      mturk_hit_id: { type: P.STRING, default: null },
      /** Device pixels per millimetre and the viewing distance; by default from the timeline's last virtual-chinrest trial. */
      px_per_mm: { type: P.FLOAT, default: null },
      viewing_distance_mm: { type: P.FLOAT, default: null },
    },
    // The program's columns, as its CSV file names them (see the README's list of columns).
    data: {
      trial: { type: P.INT }, participant: { type: P.STRING }, session: { type: P.STRING },
      upper_px: { type: P.INT }, lower_px: { type: P.INT },
      adjustment_start: { type: P.INT }, adjustment_end: { type: P.INT },
    },
  };

  // The panels' names for their IDs in the address, with the plugin's parameter and the
  // program's option for each.
  const panels = [
    ['PROLIFIC_PID', 'prolific_pid', 'prolific-pid'],
    ['STUDY_ID', 'prolific_study_id', 'prolific-study-id'],
    ['SESSION_ID', 'prolific_session_id', 'prolific-session-id'],
    ['workerId', 'mturk_worker_id', 'mturk-worker-id'],
    ['assignmentId', 'mturk_assignment_id', 'mturk-assignment-id'],
    ['hitId', 'mturk_hit_id', 'mturk-hit-id'],
  ];
  const studyKeys = ['trials', 'practice', 'starts', 'order', 'seed', 'feedback', 'break_every'];

  // The program's script, loaded once for every trial of the page.
  let program = null;
  function loadProgram() {
    if (!program) {
      program = typeof PVelmarProgram === 'function' ? Promise.resolve(PVelmarProgram) : new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = new URL('pvelmar-program.js', here).href;
        script.onload = () => resolve(PVelmarProgram);
        script.onerror = () => { program = null; reject(new Error('could not load ' + script.src)); };
        document.head.appendChild(script);
      });
    }
    return program;
  }

  // The form and its controls as the standalone page lays them out: the form is the viewport.
  function addStyle() {
    if (document.getElementById('pvelmar-plugin-style')) return;
    const style = document.createElement('style');
    style.id = 'pvelmar-plugin-style';
    style.textContent = [
      '.pvelmar-plugin #pvelmar-form { position: fixed; inset: 0; z-index: 1; overflow: auto; background: #f0f0f0;',
      '  outline: none; text-align: left; line-height: normal; }',
      '.pvelmar-plugin #pvelmar-canvas { position: absolute; left: 0; top: 0; image-rendering: pixelated; }',
      '.pvelmar-plugin .pvelmar-button { position: absolute; box-sizing: border-box; margin: 0; padding: 0; white-space: nowrap; }',
      '.pvelmar-plugin .pvelmar-button:focus { outline: 2px dotted #000; outline-offset: -5px; }',
      '.pvelmar-plugin .pvelmar-label { position: absolute; white-space: pre; }',
      '.pvelmar-plugin-problem { color: #a00; }',
    ].join('\n');
    document.head.appendChild(style);
  }

  // One CSV line's fields: quoted fields may hold commas and doubled quotes.
  function fields(line) {
    const out = [];
    let i = 0;
    for (;;) {
      let value = '';
      if (line[i] === '"') {
        for (++i; i < line.length; ++i) {
          if (line[i] === '"') {
            if (line[i + 1] === '"') { value += '"'; ++i; } else { ++i; break; }
          } else {
            value += line[i];
          }
        }
      } else {
        const end = line.indexOf(',', i);
        value = line.slice(i, end < 0 ? line.length : end);
        i = end < 0 ? line.length : end;
      }
      out.push(value);
      if (line[i] !== ',') return out;
      ++i;
    }
  }

  // A participant ID drawn once for every trial of one experiment that is given none.
  const drawn = new WeakMap();

  class PVelmarPlugin {
    constructor(jsPsych) {
      this.jsPsych = jsPsych;
    }

    // The program's command line for Trial, and the study file it reads, if any.
    commandLine(trial) {
      const url = (name) => {
        const v = this.jsPsych.data.getURLVariable(name);
        return v === undefined || v === '' ? null : v;
      };
      const args = [];
      const panel = {};
      for (const [key, parameter, option] of panels) {
        panel[parameter] = trial[parameter] !== null && trial[parameter] !== undefined ? String(trial[parameter]) : url(key);
        if (panel[parameter] !== null) args.push('--' + option + '=' + panel[parameter]);
      }
      let participant = trial.participant !== null ? trial.participant : url('participant');
      if (participant === null && panel.prolific_pid === null && panel.mturk_worker_id === null) {
        if (!drawn.has(this.jsPsych)) drawn.set(this.jsPsych, this.jsPsych.randomization.randomID(12));
        participant = drawn.get(this.jsPsych);
      }
      if (participant !== null) args.push('--participant=' + participant);
      const session = trial.session !== null ? trial.session : url('session');
      if (session !== null) args.push('--session=' + session);
      const lang = trial.lang !== null ? trial.lang : url('lang');
      if (lang !== null) args.push('--lang=' + lang);

      // The screen and the subject's distance: given, or measured by the timeline's last
      // virtual-chinrest trial, whose px2mm counts CSS pixels (the program counts device pixels).
      let pxPerMm = trial.px_per_mm, distance = trial.viewing_distance_mm, source = 'given';
      const chinrest = this.jsPsych.data.get().filter({ trial_type: 'virtual-chinrest' }).last(1).values()[0];
      if (chinrest) {
        if (pxPerMm === null && chinrest.px2mm > 0) pxPerMm = chinrest.px2mm * (window.devicePixelRatio || 1);
        if (distance === null && chinrest.view_dist_mm > 0) {
          distance = chinrest.view_dist_mm;
          source = 'virtual_chinrest';
        }
      }
      if (pxPerMm !== null) args.push('--px-per-mm=' + pxPerMm);
      if (distance !== null) args.push('--viewing-distance=' + distance, '--distance-source=' + source);

      let study = null;
      let rows = trial.trials;
      if (Array.isArray(trial.starts) && trial.starts.length > 0) {
        const text = studyKeys.filter((k) => trial[k] !== null && trial[k] !== undefined)
          .map((k) => k + ' = ' + (Array.isArray(trial[k]) ? trial[k].join(', ') : trial[k]) + '\n').join('');
        const name = String(trial.study_name).replace(/[^\w.\-]/g, '_') + '.study';
        study = { name: name, text: text };
        args.push('--study=/study/' + name);
        rows = trial.trials + (trial.practice || 0);
      }
      return { args, study, rows };
    }

    trial(display_element, trial) {
      addStyle();
      const stage = document.createElement('div');
      stage.className = 'pvelmar-plugin';
      display_element.appendChild(stage);
      const { args, study, rows: planned } = this.commandLine(trial);
      const jsPsych = this.jsPsych;
      let instance = null;
      let last = null;
      let count = 0;
      let finished = false;
      const problem = (text) => {
        const p = document.createElement('p');
        p.className = 'pvelmar-plugin-problem';
        p.textContent = text;
        stage.replaceChildren(p);
      };
      // Ends the jsPsych trial with the last row (the rows before it are in the data already),
      // once the program's handler that gave the row has returned.
      const finish = () => {
        if (finished) return;
        finished = true;
        setTimeout(() => {
          if (instance) instance.endPage();
          PVelmarPlugin.lastProgram = instance;
          jsPsych.finishTrial(last || {});
        }, 0);
      };
      const module = {
        arguments: args,
        stage: stage,
        hostKeepsFullScreen: true,
        keysStayHere: true,
        locateFile: (file) => new URL(file, new URL('pvelmar-program.js', here)).href,
        preRun: [(m) => {
          if (!study) return;
          m.FS.mkdir('/study');
          m.FS.writeFile('/study/' + study.name, study.text);
        }],
        pageRow: (header, line) => {
          const names = header.split(',');
          const values = fields(line);
          const row = {};
          names.forEach((n, i) => { row[n] = values[i]; });
          // Every row but the last goes into jsPsych's data at once, as a row of this trial.
          if (last) {
            jsPsych.data.get().push(Object.assign({}, last, {
              trial_type: info.name, trial_index: jsPsych.getProgress().current_trial_global,
              plugin_version: info.version, time_elapsed: jsPsych.getTotalTime(),
            }, jsPsych.data.dataProperties || {}));
          }
          last = row;
          if (++count >= planned) finish();
        },
        pageRefused: (why) => problem('PVelmar cannot start: ' + why + '.'),
        pageStopped: (why) => problem('The study cannot be used: ' + why + '.'),
        onFormClosed: finish,
        postRun: [() => { stage.dataset.ready = '1'; }],
        print: () => {},
        printErr: (text) => console.warn(text),
      };
      // The factory fills in the very object it is given: endPage is there once the program's
      // script has run.
      instance = module;
      loadProgram().then((factory) => factory(module)).catch((e) => problem(String(e.message || e)));
    }
  }
  PVelmarPlugin.info = info;
  // The last trial's program instance, for whoever drives the page (the tests).
  PVelmarPlugin.lastProgram = null;

  return PVelmarPlugin;
})(jsPsychModule);
