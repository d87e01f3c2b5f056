// PVelmar as a jsPsych 8 plugin: every Show is one plugin trial, ended with jsPsych.finishTrial as
// it happens, so that its row goes through jsPsych's own pipeline (the node's `data`, trial_type,
// trial_index, time_elapsed, on_finish, on_trial_finish, on_data_update) under the program's own
// column names, its values typed. A plugin trial alone runs one trial (GO to Show) on a fresh
// program; jsPsychPvelmar.study(parameters) gives a timeline node that repeats the plugin until
// the study's plan (or its `trials`) is all shown, on one program, whose state carries from row
// to row as on the desktop: the same starts, order and seed. The plugin sends nothing itself:
// the experiment saves jsPsych's data as its host documents.
//
// Loaded as a classic script after jsPsych; it defines jsPsychPvelmar (the class, as jsPsych's own
// plugins' browser builds do) and loads the program through its host (host.js, with PVelmar.js
// and PVelmar.wasm, beside this file) at its first trial. The parameters and the address go to
// the program as they are: what they mean (the panels' IDs, the participant, the study) is its.
var jsPsychPvelmar = (function (jspsych) {
  'use strict';

  const here = (document.currentScript && document.currentScript.src) || location.href;
  const P = jspsych.ParameterType;

  // The program's columns (as its CSV file names them) with the types of their values, and the
  // recruiting panels' IDs: from the program's column table, listed in docs/columns.md.
@PVELMAR_COLUMNS@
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
      /** In jsPsychPvelmar.study without a study: how many trials (GO to Show) it runs. With `starts`: the study's recorded trials. */
      trials: { type: P.INT, default: 1 },
      /** The study's starting adjustments (pixels like -20 or percentages like '-15%'); given, the node runs a study. */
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
      /** A whole study file's text (as pvelmar-server gives it with a run), in place of the study's keys above. */
      study_text: { type: P.STRING, default: null },
      /** The study's name in the rows. */
      study_name: { type: P.STRING, default: 'jspsych' },
      /** Recruiting panels' IDs, one parameter each (see `panels`); by default from the address, under the panel's own name. */
      ...Object.fromEntries(panels.map(([, parameter]) => [parameter, { type: P.STRING, default: null }])),
      /** Device pixels per millimetre and the viewing distance; by default from the timeline's last virtual-chinrest trial. */
      px_per_mm: { type: P.FLOAT, default: null },
      viewing_distance_mm: { type: P.FLOAT, default: null },
    },
    // Every column of a row, typed; `exited` only in the data of a plugin trial that the subject
    // ended with Exit before its Show, which has no other column of the program's.
    data: Object.assign(Object.fromEntries(Object.entries(columns).map(([name, type]) => [name, { type: type }])),
      { exited: { type: P.BOOL } }),
  };

  // The program's host, loaded once for every trial of the page.
  let host = null;
  function loadHost() {
    if (!host) host = import(new URL('host.js', here).href).catch((e) => { host = null; throw e; });
    return host;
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

  // One column's text as the program wrote it, typed: numbers as numbers, NA (no value) as null.
  function typed(name, text) {
    if (text === 'NA' && name !== 'participant') return null;
    const type = columns[name];
    if (type === P.INT || type === P.FLOAT) {
      const n = Number(text);
      if (text !== '' && Number.isFinite(n)) return n;
    }
    return text;
  }

  // Each row keeps the program's own CSV text under this key, which jsPsych's copies of the row
  // carry along and its CSV and JSON leave out (see PVelmarPlugin.csv).
  const csvText = Symbol('pvelmar.csv');

  // A participant ID drawn once for every trial of one experiment that is given none.
  const drawn = new WeakMap();

  // The program that runs now: its Module, the element it draws in, and its rows so far. A study
  // keeps it from one plugin trial to the next; key names the study node that began it.
  let live = null;
  let studies = 0;

  class PVelmarPlugin {
    constructor(jsPsych) {
      this.jsPsych = jsPsych;
    }

    // Trial's parameters as key=value pairs, for the program to read as it reads an address:
    // each given one, a list as the study file writes it.
    static parameters(trial) {
      const pairs = new URLSearchParams();
      for (const name of Object.keys(info.parameters)) {
        const v = trial[name];
        if (v === null || v === undefined || (Array.isArray(v) && v.length === 0)) continue;
        pairs.append(name, Array.isArray(v) ? v.join(', ') : String(v));
      }
      return pairs.toString();
    }

    // The program's options for the screen and the subject's distance: given, or measured by the
    // timeline's last virtual-chinrest trial, whose px2mm counts CSS pixels (the program counts
    // device pixels).
    measures(trial) {
      const args = [];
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
      return args;
    }

    // Starts the program for Trial in a stage of its own; Key: the study node's, if any.
    start(trial, key) {
      const run = { key: key, jsPsych: this.jsPsych, stage: document.createElement('div'), rows: 0, queue: [], current: null, done: false, focus: null };
      run.stage.className = 'pvelmar-plugin';
      const jsPsych = this.jsPsych;
      const measures = this.measures(trial);
      loadHost().then((h) => h.open({
        address: location.search,
        parameters: PVelmarPlugin.parameters(trial),
        plugin: true,
        stage: run.stage,
        hostKeepsFullScreen: true,
        keysStayHere: true,
        quiet: true,
        row: (header, line) => {
          const names = header.split(',');
          const values = fields(line);
          const row = {};
          names.forEach((n, i) => { row[n] = typed(n, values[i]); });
          row[csvText] = header + '\n' + line + '\n';
          run.rows += 1;
          run.queue.push(row);
          // The trial ends once the program's handler that gave the row has returned: the
          // program has then moved on to its next trial, or to its end.
          setTimeout(() => PVelmarPlugin.deliver(run), 0);
        },
        refused: (why) => PVelmarPlugin.problem(run, 'PVelmar cannot start: ' + why + '.'),
        stopped: (why) => PVelmarPlugin.problem(run, 'The study cannot be used: ' + why + '.'),
        closed: () => {
          run.closed = true;
          PVelmarPlugin.deliver(run);
        },
        get drawn() {
          if (!drawn.has(jsPsych)) drawn.set(jsPsych, jsPsych.randomization.randomID(12));
          return drawn.get(jsPsych);
        },
      })).then((program) => {
        if (run.done) return;  // the experiment went elsewhere meanwhile
        run.program = program;
        PVelmarPlugin.lastProgram = program;
        if (program.stop) return PVelmarPlugin.problem(run, program.stop);
        if (key === null && (program.study || trial.trials !== 1)) {
          return PVelmarPlugin.problem(run, 'PVelmar cannot start: a study, or more than one trial, runs as jsPsychPvelmar.study({...}) in the timeline, ' +
            'which makes each Show a trial of its own; a plugin trial alone runs one trial.');
        }
        run.planned = program.study ? null : trial.trials;
        const text = trial.study_text === null || trial.study_text === undefined ? null : String(trial.study_text);
        if (program.run({ measures: measures, studyText: text })) run.stage.dataset.ready = '1';
      }).catch((e) => PVelmarPlugin.problem(run, String(e.message || e)));
      return run;
    }

    trial(display_element, trial) {
      addStyle();
      const key = typeof trial.pvelmar_study === 'string' ? trial.pvelmar_study : null;
      let run = live;
      if (!run || run.done || run.key === null || run.key !== key || run.jsPsych !== this.jsPsych) {
        // Anything else begins afresh; a program left behind (its experiment went elsewhere)
        // gets no event any more.
        if (run && !run.done) PVelmarPlugin.end(run);
        run = live = this.start(trial, key);
      }
      run.current = { finish: (data) => this.jsPsych.finishTrial(data) };
      display_element.appendChild(run.stage);
      // jsPsych gave its own element the focus as the trial began: the form's is where it was.
      if (run.focus && run.stage.contains(run.focus)) run.focus.focus({ preventScroll: true });
      PVelmarPlugin.deliver(run);
    }

    // Ends the current plugin trial with the next row, or, once the subject pressed Exit, with
    // the mark that says so; the plan shown in full ends the program.
    static deliver(run) {
      if (!run.current || (!run.queue.length && !run.closed)) return;
      const data = run.queue.length ? run.queue.shift() : { exited: true };
      const planDone = run.planned === null ? run.program.studyFinished() : run.rows >= run.planned;
      if (run.closed || (!run.queue.length && planDone)) PVelmarPlugin.end(run);
      const { finish } = run.current;
      run.current = null;
      run.focus = document.activeElement;
      finish(data);
    }

    static end(run) {
      run.done = true;
      if (run.program) run.program.end();
    }

    static problem(run, text) {
      run.problem = text;
      const p = document.createElement('p');
      p.className = 'pvelmar-plugin-problem';
      p.textContent = text;
      run.stage.replaceChildren(p);
    }

    // A timeline node that runs a study (or `trials` trials without one) on one program: the
    // plugin again and again, one trial per Show, until the plan is all shown or the subject
    // pressed Exit. Parameters: the plugin's, and any trial's (data, on_finish…);
    // conditional_function, on_timeline_start and on_timeline_finish go to the node.
    static study(parameters) {
      const key = 'pvelmar-study-' + (++studies);
      const trial = Object.assign({ post_trial_gap: 0 }, parameters, { type: PVelmarPlugin, pvelmar_study: key });
      const node = {
        timeline: [trial],
        loop_function: () => live !== null && live.key === key && !live.done,
      };
      for (const name of ['conditional_function', 'on_timeline_start', 'on_timeline_finish']) {
        if (name in trial) {
          node[name] = trial[name];
          delete trial[name];
        }
      }
      return node;
    }

    // The program's own CSV text of a row that a PVelmar trial gave (its header line and its
    // line, as the desktop writes them), for a receiver of the desktop's rows such as
    // pvelmar-server; null for any other data.
    static csv(data) {
      return (data && data[csvText]) || null;
    }
  }
  PVelmarPlugin.info = info;
  // The last program opened, for whoever drives the page (the tests): its arguments once it runs.
  PVelmarPlugin.lastProgram = null;

  return PVelmarPlugin;
})(jsPsychModule);
