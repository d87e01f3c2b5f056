// The plugin's typed columns and panel parameters are the program's column table as the build
// gave it to the plugin: every column in its order with its type, every panel ID as a parameter
// of its own that the address's key fills and that becomes the program's option.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

import { packageDir } from './support.mjs';

// Values of jsPsych's ParameterType that tell the types apart in the assertions' messages.
const ParameterType = { BOOL: 'bool', STRING: 'string', INT: 'int', FLOAT: 'float' };
const fromTable = { string: 'string', number: 'float', integer: 'int', boolean: 'bool' };

// The column table as pvelmar-columns prints it: name, type, layout, rows, [option, address key].
function table() {
  const text = execFileSync(process.env.PVELMAR_COLUMNS, ['table'], { encoding: 'utf8' });
  return text.trim().split('\n').map((line) => {
    const [name, type, , , option, key] = line.split('\t');
    return { name, type, option, key };
  });
}

// The built plugin, run as a page would run it after jsPsych, without a browser.
function plugin() {
  const context = vm.createContext({
    jsPsychModule: { ParameterType },
    document: { currentScript: null },
    location: { href: 'http://127.0.0.1/' },
    URL,
    URLSearchParams,
  });
  vm.runInContext(readFileSync(path.join(packageDir(), 'dist/index.browser.js'), 'utf8'), context);
  return vm.runInContext('jsPsychPvelmar', context);
}

test('info.data types every column of the table, in its order, and the plugin\'s own exited', () => {
  const declared = Object.entries(plugin().info.data).map(([name, v]) => [name, v.type]);
  const columns = table();
  assert.ok(columns.length > 0);
  assert.deepEqual(declared, [...columns.map((c) => [c.name, fromTable[c.type]]), ['exited', 'bool']]);
});

// What the address's keys and the parameters mean is the program's (tested with its options);
// the plugin's part is to declare each panel ID and hand a given one over under its own name.
test('each panel ID is a parameter of its own, handed to the program as it is given', () => {
  const Plugin = plugin();
  const panels = table().filter((c) => c.option);
  assert.ok(panels.length > 0);
  const trial = {};
  for (const [name, parameter] of Object.entries(Plugin.info.parameters)) trial[name] = parameter.default;
  for (const p of panels) {
    assert.deepEqual({ ...Plugin.info.parameters[p.name] }, { type: 'string', default: null }, p.name);
    const handed = new URLSearchParams(Plugin.parameters({ ...trial, [p.name]: 'given & more' }));
    assert.equal(handed.get(p.name), 'given & more', p.name);
  }
});
