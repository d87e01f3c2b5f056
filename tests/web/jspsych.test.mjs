// The jsPsych plugin in headless Chromium: the program runs inside a jsPsych timeline, draws the
// desktop's pixels, gives one row of jsPsych's data per Show under the program's own column
// names, starts afresh in every plugin trial, keeps its keys from jsPsych and jsPsych's from it;
// and the example experiment runs from full screen through the chinrest to its saved data.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { figure } from './geometry.mjs';
import {
  canvasInk, click, desktopFigure, formReady, go, openPage, pageUrl, pvelmarTrial, runExample, shared,
} from './support.mjs';

// A page of the test's own: the timeline the test put in window.TIMELINE before the page's
// scripts ran, with plugin names for the classes ('pvelmar-study': the node
// jsPsychPvelmar.study makes of the rest). Rows of other plugins' data the test gives in
// window.EARLIER go in first, as those plugins write them. Every key that reaches the page
// below the document (where jsPsych listens) is noted, with whether PVelmar's form was open;
// so is every row that on_data_update sees (with its CSV text from the plugin), and every
// trial that on_trial_finish sees.
const timelinePage = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/examples/lib/jspsych/css/jspsych.css">
<script src="/examples/lib/jspsych/dist/index.browser.min.js"></script>
<script src="/examples/lib/@jspsych/plugin-html-keyboard-response/dist/index.browser.min.js"></script>
<script src="/dist/index.browser.js"></script>
</head><body><script>
window.hostKeys = [];
document.body.addEventListener('keydown', (e) => {
  window.hostKeys.push({ key: e.key, duringPVelmar: !!document.querySelector('.pvelmar-plugin #pvelmar-form') });
});
const types = { pvelmar: jsPsychPvelmar, keys: jsPsychHtmlKeyboardResponse };
window.updates = [];
window.finishes = [];
const jsPsych = initJsPsych({
  on_finish: () => { document.documentElement.dataset.finished = '1'; },
  on_data_update: (data) => { window.updates.push({ data: { ...data }, csv: jsPsychPvelmar.csv(data) }); },
  on_trial_finish: (data) => { window.finishes.push([data.trial_type, data.trial_index]); },
});
window.experiment = jsPsych;
for (const row of window.EARLIER || []) jsPsych.data.get().push(row);
const node = (t) => t.type === 'pvelmar-study' ? jsPsychPvelmar.study(t)
  : t.timeline ? { ...t, timeline: t.timeline.map(node) } : { ...t, type: types[t.type] };
jsPsych.run(window.TIMELINE.map(node));
</script></body></html>`;

const dumper = process.env.PVELMAR_FIGURE_DUMP;
const env = shared({ pkg: { '/timeline.html': timelinePage }, scratch: 'jspsych' });

// Opens the test's timeline page (Query: the page's address values) and waits for PVelmar's form.
async function openTimeline(timeline, { query = {}, earlier = [], width = 1024, height = 705, ratio = 1 } = {}) {
  const page = await env.browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.problems = problems;
  await page.setViewport({ width, height, deviceScaleFactor: ratio });
  await page.evaluateOnNewDocument((t, e) => { window.TIMELINE = t; window.EARLIER = e; }, timeline, earlier);
  const u = new URL('timeline.html', env.pkg.url);
  for (const [k, v] of Object.entries(query)) u.searchParams.set(k, v);
  await page.goto(u.href, { waitUntil: 'load' });
  return page;
}

// jsPsych's data of the PVelmar trials, as its CSV gives them: the header's names and the rows.
async function jsPsychRows(page) {
  const csv = await page.evaluate(() => window.experiment.data.get().filter({ trial_type: 'pvelmar' }).csv());
  const parse = (line) => JSON.parse('[' + line + ']');  // jsPsych quotes every value
  const [header, ...lines] = csv.trim().split(/\r?\n/);
  const names = parse(header);
  return { names, rows: lines.map((l) => Object.fromEntries(parse(l).map((v, i) => [names[i], v]))) };
}

// The page's CSV header (the standalone page's, which the desktop's columns begin).
let pageHeader = null;
async function standaloneHeader() {
  if (!pageHeader) {
    const page = await openPage(env.browser, pageUrl(env.site));
    try {
      await pvelmarTrial(page, '');
      pageHeader = (await page.evaluate(() => window.PVelmarProbe.header())).split(',');
    } finally {
      await page.close();
    }
  }
  return pageHeader;
}

test('a study: a row per Show, in order, under the program\'s column names, then the timeline goes on', async () => {
  const page = await openTimeline([
    { type: 'pvelmar-study', participant: 'J1', session: 's2', lang: 'en', starts: ['-20', '20'], trials: 2, practice: 1, order: 'fixed', feedback: 'none' },
    { type: 'keys', stimulus: 'after', choices: ['x'] },
  ]);
  try {
    await formReady(page);
    const presses = [['n', 1, 0], ['MM', 0, 2], ['nnnM', 3, 1]];
    for (const [keys] of presses) await pvelmarTrial(page, keys);
    await page.waitForFunction(() => !document.querySelector('.pvelmar-plugin') && document.body.textContent.includes('after'));
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.documentElement.dataset.finished === '1');
    const { names, rows } = await jsPsychRows(page);
    // The program's columns in its own order, jsPsych's own beside them.
    const header = await standaloneHeader();
    assert.deepEqual(names.filter((n) => header.includes(n)), header);
    for (const own of ['trial_type', 'trial_index', 'time_elapsed']) assert.ok(names.includes(own), own);
    assert.deepEqual(rows.map((r) => [r.trial, r.practice, r.start, r.participant, r.session, r.language, r.shorter_presses, r.longer_presses]), [
      ['1', '1', '-20', 'J1', 's2', 'en', '1', '0'],
      ['2', '0', '-20', 'J1', 's2', 'en', '0', '2'],
      ['3', '0', '20', 'J1', 's2', 'en', '3', '1'],
    ]);
    // A plugin trial per Show: every row has a trial index of its own, before the next trial's.
    const all = await page.evaluate(() => window.experiment.data.get().values().map((d) => [d.trial_type, d.trial_index]));
    assert.deepEqual(all, [['pvelmar', 0], ['pvelmar', 1], ['pvelmar', 2], ['html-keyboard-response', 3]]);
    for (const r of rows) assert.equal(Number(r.adjustment_end) < Number(r.adjustment_start), Number(r.shorter_presses) > Number(r.longer_presses));
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});

// jsPsych's own data path, measured from outside as an experiment that saves as it goes sees it:
// on_data_update and on_trial_finish get each row at its Show (before the next GO), the data
// parameters of the study's node and of the node around it are in every row, and the values
// have the types info.data declares.
test('every Show goes through jsPsych\'s pipeline at once, with the nodes\' data, its values typed', async () => {
  const page = await openTimeline([
    {
      timeline: [{ type: 'pvelmar-study', participant: '007', session: '2', lang: 'en', starts: ['-20', '20'], trials: 2, practice: 1,
        order: 'fixed', feedback: 'none', data: { condition: 'inner' } }],
      data: { group: 'outer' },
    },
    { type: 'keys', stimulus: 'after', choices: ['x'] },
  ]);
  try {
    await formReady(page);
    for (const [i, keys] of ['n', 'MM', 'nnnM'].entries()) {
      await pvelmarTrial(page, keys);
      await page.waitForFunction((n) => window.updates.length === n, { timeout: 5000 }, i + 1);
      assert.deepEqual(await page.evaluate(() => window.finishes.at(-1)), ['pvelmar', i]);
    }
    await page.waitForFunction(() => document.body.textContent.includes('after'));
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.documentElement.dataset.finished === '1');
    const updates = await page.evaluate(() => window.updates);
    const declared = await page.evaluate(() => Object.fromEntries(Object.entries(jsPsychPvelmar.info.data).map(([k, v]) => [k, v.type])));
    const P = await page.evaluate(() => ({ INT: jsPsychModule.ParameterType.INT, FLOAT: jsPsychModule.ParameterType.FLOAT, STRING: jsPsychModule.ParameterType.STRING }));
    assert.equal(updates.length, 4);
    const rows = updates.slice(0, 3);
    assert.deepEqual(rows.map((u) => [u.data.trial_type, u.data.trial_index, u.data.trial, u.data.condition, u.data.group]),
      [['pvelmar', 0, 1, 'inner', 'outer'], ['pvelmar', 1, 2, 'inner', 'outer'], ['pvelmar', 2, 3, 'inner', 'outer']]);
    for (const { data, csv } of rows) {
      // The program's CSV text of the row, and every one of its columns in the row, typed.
      const [header, line, rest] = csv.split('\n');
      assert.equal(rest, '');
      const names = header.split(',');
      const values = line.split(',');  // no field of these rows holds a comma
      for (const [i, name] of names.entries()) {
        assert.ok(name in declared, `${name} is declared in info.data`);
        const text = values[i], value = data[name];
        if (text === 'NA') assert.equal(value, null, name);
        else if (declared[name] === P.INT) assert.ok(Number.isInteger(value) && value === Number(text), `${name}: ${value} for ${text}`);
        else if (declared[name] === P.FLOAT) assert.ok(typeof value === 'number' && value === Number(text), `${name}: ${value} for ${text}`);
        else assert.equal(value, text, name);
      }
    }
    const first = rows[0].data;
    assert.equal(first.participant, '007');
    assert.equal(first.session, '2');
    assert.equal(first.start, '-20');
    assert.equal(first.mturk_worker_id, null);
    for (const name of ['trial', 'practice', 'upper_px', 'lower_px', 'adjustment_start', 'adjustment_end', 'duration_ms', 'device_pixel_ratio']) {
      assert.equal(typeof first[name], 'number', name);
    }
    assert.equal(updates[3].data.trial_type, 'html-keyboard-response');
    assert.equal(updates[3].csv, null);
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});

// One plan for the whole study, kept by one program from plugin trial to plugin trial: a seed
// drawn once, and the desktop's order for that seed, trial for trial; the next study node
// begins afresh with a seed of its own.
test('a study keeps one program across its trials: the desktop\'s plan for its seed, and a new study starts afresh', async () => {
  const study = { trials: 6, practice: 1, starts: ['-30', '-10', '10', '30'].slice(0, 3), order: 'shuffled', feedback: 'none' };
  const page = await openTimeline([
    { type: 'pvelmar-study', participant: 'S', study_name: 'plan', ...study },
    { type: 'pvelmar-study', participant: 'S', study_name: 'plan', ...study },
  ]);
  const work = mkdtempSync(path.join(tmpdir(), 'pvelmar-plan-'));
  try {
    await formReady(page);
    for (let i = 0; i < 14; ++i) {
      if (i === 7) await formReady(page);  // the second study's program
      await pvelmarTrial(page, i % 2 ? 'M' : 'n');
      await page.waitForFunction((n) => window.updates.length === n, { timeout: 5000 }, i + 1);
    }
    await page.waitForFunction(() => document.documentElement.dataset.finished === '1');
    const rows = (await page.evaluate(() => window.updates)).map((u) => u.data);
    assert.equal(rows.length, 14);
    const [one, two] = [rows.slice(0, 7), rows.slice(7)];
    for (const [n, part] of [one, two].entries()) {
      assert.deepEqual(part.map((r) => r.trial), [1, 2, 3, 4, 5, 6, 7]);
      assert.equal(new Set(part.map((r) => r.study_seed)).size, 1, 'one seed for the study');
      assert.match(part[0].study_seed, /^[0-9]+$/);
      // The desktop's plan for that seed.
      const file = path.join(work, 'plan.study');
      writeFileSync(file, `trials = 6\npractice = 1\nstarts = -30, -10, 10\norder = shuffled\nseed = ${part[0].study_seed}\nfeedback = none\n`);
      const dump = path.join(work, `desktop-${n}.csv`);
      execFileSync(process.env.PVELMAR_STUDY_DUMP, [], { env: { ...process.env, PVELMAR_STUDY_FILE: file, PVELMAR_DUMP_FILE: dump }, stdio: 'pipe' });
      const [header, ...lines] = readFileSync(dump, 'utf8').trimEnd().split('\n');
      const names = header.split(',');
      const desktop = lines.map((l) => Object.fromEntries(l.split(',').map((v, i) => [names[i], v])));
      assert.deepEqual(part.map((r) => [r.block, r.practice, r.start, r.series]),
        desktop.map((d) => [Number(d.block), Number(d.practice), d.start, d.series]));
    }
    // Two seeds of 64 bits drawn alike would mean the second study did not begin afresh.
    assert.notEqual(one[0].study_seed, two[0].study_seed);
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
    rmSync(work, { recursive: true, force: true });
  }
});

// Exit before the study's end ends the study node: that trial's data says so and has no row,
// and the timeline goes on.
test('Exit in a study, once its question is answered, ends it: the trial says exited, and the timeline goes on', async () => {
  const page = await openTimeline([
    { type: 'pvelmar-study', participant: 'E', starts: ['-20', '20'], trials: 4, order: 'fixed' },
    { type: 'keys', stimulus: 'after', choices: ['x'] },
  ]);
  try {
    await formReady(page);
    await pvelmarTrial(page, 'n');
    await page.waitForFunction(() => window.updates.length === 1);
    // Exit before the study's last trial asks first; its second answer ends the study.
    await click(page, 'Exit');
    await page.waitForFunction(() => document.querySelector('dialog.pvelmar-question')?.open, { timeout: 5000 });
    await page.evaluate(() => [...document.querySelectorAll('dialog.pvelmar-question button')][1].click());
    await page.waitForFunction(() => document.body.textContent.includes('after'), { timeout: 5000 });
    await page.keyboard.press('x');
    await page.waitForFunction(() => document.documentElement.dataset.finished === '1');
    const updates = await page.evaluate(() => window.updates.map((u) => ({ ...u.data, csv: u.csv })));
    assert.deepEqual(updates.map((u) => [u.trial_type, u.trial_index, u.trial ?? null, u.exited ?? null]),
      [['pvelmar', 0, 1, null], ['pvelmar', 1, null, true], ['html-keyboard-response', 2, null, null]]);
    assert.equal(updates[1].csv, null, 'no row of the program\'s');
  } finally {
    await page.close();
  }
});

// A plugin trial alone is one Show: a study (or several trials) in one is refused with the way
// to run it, rather than ending after its first row.
for (const [what, trial] of [
  ['a study', { starts: ['-20', '20'], trials: 2 }],
  ['a study file\'s text', { study_text: 'trials = 2\nstarts = -20, 20\n' }],
  ['two trials', { trials: 2 }],
]) {
  test(`a plugin trial alone with ${what} says to run it as jsPsychPvelmar.study`, async () => {
    const page = await openTimeline([{ type: 'pvelmar', participant: 'R', ...trial }]);
    try {
      await page.waitForSelector('.pvelmar-plugin-problem');
      assert.match(await page.$eval('.pvelmar-plugin-problem', (p) => p.textContent), /jsPsychPvelmar\.study/);
      assert.equal(await page.evaluate(() => !!document.getElementById('pvelmar-form')), false);
    } finally {
      await page.close();
    }
  });
}

test('two plugin trials do not disturb each other: each starts afresh, and no key reaches the other side', async () => {
  const page = await openTimeline([
    { type: 'pvelmar', participant: 'T' },
    { type: 'keys', stimulus: 'between', choices: ['x'] },
    { type: 'pvelmar', participant: 'T' },
  ]);
  try {
    await formReady(page);
    // Full screen is the timeline's to ask for (it has no fullscreen trial here), never GO's.
    await go(page);
    assert.equal(await page.evaluate(() => !!document.fullscreenElement), false);
    await page.keyboard.type('MMMM ');  // the space too stays with the form
    await click(page, 'Show');
    await page.waitForFunction(() => document.body.textContent.includes('between'));
    // Keys for jsPsych's trial: N and M go to no program, x ends the trial.
    await page.keyboard.type('nm');
    await page.keyboard.press('x');
    await formReady(page);
    await pvelmarTrial(page, 'n');
    await page.waitForFunction(() => document.documentElement.dataset.finished === '1');
    const { rows } = await jsPsychRows(page);
    assert.equal(rows.length, 2);
    // The first program's lower bar ended where its keys took it; the second program is a new
    // one, whose bar starts at 0 (the same program would start where the last trial ended).
    assert.notEqual(rows[0].adjustment_end, '0');
    assert.equal(rows[1].adjustment_start, '0');
    assert.deepEqual(rows.map((r) => [r.shorter_presses, r.longer_presses]), [['0', '4'], ['1', '0']]);
    const response = await page.evaluate(() => window.experiment.data.get().filter({ trial_type: 'html-keyboard-response' }).values()[0].response);
    assert.equal(response, 'x');
    const keys = await page.evaluate(() => window.hostKeys);
    assert.deepEqual(keys.filter((k) => k.duringPVelmar), [], 'no key typed while the form was open reached jsPsych');
    assert.deepEqual(keys.map((k) => k.key), ['n', 'm', 'x']);
  } finally {
    await page.close();
  }
});

test('what the page knows goes to the program: the panel\'s IDs from the address, the chinrest\'s measures', async () => {
  // A virtual-chinrest row as that plugin writes it, given to jsPsych's data before the
  // timeline starts (the example's test below runs the real one).
  const chinrest = { trial_type: 'virtual-chinrest', trial_index: -1, px2mm: 3.78, view_dist_mm: 512.4 };
  const page = await openTimeline([{ type: 'pvelmar' }], {
    query: { PROLIFIC_PID: 'pp1', STUDY_ID: 'st1', SESSION_ID: 'se1' }, earlier: [chinrest], width: 640, height: 400, ratio: 2,
  });
  try {
    await formReady(page);
    await pvelmarTrial(page, 'M');
    await page.waitForFunction(() => document.documentElement.dataset.finished === '1');
    const { rows } = await jsPsychRows(page);
    assert.deepEqual(rows.map((r) => [r.participant, r.prolific_pid, r.prolific_study_id, r.prolific_session_id, r.mturk_worker_id, r.device_pixel_ratio]),
      [['pp1', 'pp1', 'st1', 'se1', 'null', '2']]);  // no MTurk worker: null
    // The chinrest counts CSS pixels, the program device pixels.
    const args = await page.evaluate(() => jsPsychPvelmar.lastProgram.arguments);
    for (const a of ['--px-per-mm=7.56', '--viewing-distance=512.4', '--distance-source=virtual_chinrest']) assert.ok(args.includes(a), `${a} in ${args}`);
    // And the rows say so, with both bars in degrees: 2·atan(mm / 2·distance).
    assert.deepEqual(rows.map((r) => [r.px_per_mm, r.px_per_mm_source, r.viewing_distance_mm, r.viewing_distance_source]),
      [['7.56', 'card', '512.4', 'virtual_chinrest']]);
    const degrees = (px) => (2 * Math.atan(px / 7.56 / (2 * 512.4)) * 180) / Math.PI;
    assert.ok(Math.abs(Number(rows[0].upper_deg) - degrees(Number(rows[0].upper_px))) < 1e-4, rows[0].upper_deg);
    assert.ok(Math.abs(Number(rows[0].lower_deg) - degrees(Number(rows[0].lower_px))) < 1e-4, rows[0].lower_deg);
  } finally {
    await page.close();
  }
});

// The same sizes' strokes as the desktop's, through the plugin (identity.test.mjs does the same
// for the standalone page): the rows below the texts and buttons, pixel for pixel.
for (const [W, H, ratio] of [[1024, 705, 1], [1366, 768, 1], [1280, 800, 2]]) {
  test(`the plugin's strokes at ${W}x${H} (device pixel ratio ${ratio}) are the desktop's`, async () => {
    if (!dumper) throw new Error('PVELMAR_FIGURE_DUMP must name the desktop figure_dump program (the test build makes it)');
    statSync(dumper);
    const page = await openTimeline([{ type: 'pvelmar', participant: 'I' }], { width: W / ratio, height: H / ratio, ratio });
    try {
      await formReady(page);
      await go(page);
      let typed = '';
      for (const keys of ['', 'nnnnnnnM', 'M'.repeat(40) + 'mm']) {
        await page.keyboard.type(keys);
        typed += keys;
        const web = await canvasInk(page);
        const desktop = desktopFigure(dumper, env.folder, W, H, typed);
        assert.deepEqual([web.width, web.height], [desktop.width, desktop.height]);
        const buttons = await page.evaluate(() => Math.max(...[...document.querySelectorAll('.pvelmar-button')]
          .filter((b) => b.style.display !== 'none').map((b) => b.getBoundingClientRect().bottom)));
        const from = Math.max(desktop.controls, Math.ceil(buttons * ratio), 2 * Math.trunc(H / 30));
        assert.ok(figure(W, H).topY - figure(W, H).lineWidth > from, 'every stroke lies below the texts and buttons');
        let black = 0;
        for (let y = from; y < H; ++y) {
          const webRow = web.ink.slice(y * W, (y + 1) * W);
          if (webRow !== desktop.rows[y]) {
            const x = [...webRow].findIndex((c, i) => c !== desktop.rows[y][i]);
            assert.fail(`after "${typed}": pixel ${x},${y} is '${webRow[x]}' in the plugin, '${desktop.rows[y][x]}' on the desktop`);
          }
          for (const c of webRow) black += c === 'k';
        }
        assert.ok(black > 0);
      }
    } finally {
      await page.close();
    }
  });
}

// The example experiment as a subject goes through it: full screen, the card and the blind spot
// of the virtual chinrest (driven with the mouse and the space bar), the instructions, a
// practice trial and four trials, and the last screen, which saves the data.
test('the example experiment runs from full screen to its saved data', async () => {
  const page = await env.browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  try {
    await page.setViewport({ width: 1280, height: 800 });
    const { instructions } = await runExample(page, new URL('examples/experiment.html', env.pkg.url), { PROLIFIC_PID: 'ex1', STUDY_ID: 'exs', SESSION_ID: 'exx' });
    // Show is clicked: Space does not press it, and the instructions do not say it does.
    assert.match(instructions, /click Show/);
    assert.doesNotMatch(instructions, /space/i);
    const { rows } = await jsPsychRows(page);
    assert.deepEqual(rows.map((r) => [r.trial, r.practice, r.participant, r.prolific_pid, r.prolific_study_id, r.prolific_session_id, r.language]),
      [1, 2, 3, 4, 5].map((t) => [String(t), t === 1 ? '1' : '0', 'ex1', 'ex1', 'exs', 'exx', 'en']));
    assert.deepEqual(rows.slice(1).map((r) => r.start).sort(), ['-15%', '-5%', '15%', '5%']);
    // The program was given the chinrest's own measures.
    const measured = await page.evaluate(() => window.experiment.data.get().filter({ trial_type: 'virtual-chinrest' }).values()[0]);
    const args = await page.evaluate(() => jsPsychPvelmar.lastProgram.arguments);
    assert.ok(measured.px2mm > 0 && measured.view_dist_mm > 0);
    assert.ok(args.includes(`--px-per-mm=${measured.px2mm}`), String(args));
    assert.ok(args.includes(`--viewing-distance=${measured.view_dist_mm}`), String(args));
    for (const r of rows) {
      assert.ok(Math.abs(Number(r.px_per_mm) - measured.px2mm) < 1e-4, r.px_per_mm);
      assert.equal(r.viewing_distance_source, 'virtual_chinrest');
      assert.ok(Number(r.upper_deg) > 0, r.upper_deg);
    }
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
});
