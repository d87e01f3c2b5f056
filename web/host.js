// The program's host: the one way the page (page.js) and the jsPsych plugin load PVelmar and talk
// with it. The program (PVelmar.js and PVelmar.wasm, beside this file) is built once as a module:
// each open() makes an instance of its own, with its own memory and its own form.
//
// The host hands its address (location.search as it is) and the plugin its parameters (as
// key=value pairs) to the program unchanged: what they mean, who the subject is, the study they
// make, and what of them is refused, is the program's. open() asks it what has to happen before
// it can start (who the subject is, a study file to fetch, why it cannot start at all); run()
// starts it with what the host measured and fetched.
//
// The contract, both ways. The host gives:
//   address       location.search as it is
//   parameters    the plugin's parameters as key=value pairs ('' for the page)
//   plugin        true for the jsPsych plugin, whose parameters come before the address
//   served        true for a page of pvelmar-server's, whose study and rows' address are the server's
//   drawn         the plugin's participant when nothing names one (read only then)
//   stage         the element the form goes into (the page's #pvelmar-stage by default)
//   hostKeepsFullScreen  the host asks for full screen itself; the program never does
//   keysStayHere  every key the page gets while the form is open stays from the host's listeners
//   quiet         the program's standard output goes nowhere, its errors to the console's warnings
// and is called back with:
//   row(header, line)  each Show's row, as the program's CSV header line and row line
//   refused(why)       the program refused a value of the address (the page asks again)
//   stopped(why)       the study cannot be used
//   closed()           the subject pressed Exit and the form is gone
// The program, once open, answers:
//   ask, stop, studyFile, study, participant, session, calibrate
//                 what pvelmar_address (web/PVelmarWeb.cpp) says of the address
//   run({ measures, studyText, studyFile, studyName })  starts it: measures are the program's
//                 options for what the host measured; studyText the study fetched, named by
//                 studyFile (a file's name) or studyName (a study's); true once its form is up
//   arguments     the command line it was started with
//   studyFinished()  whether the study's last planned trial was shown
//   end()         takes every listener of the program's away again

const programUrl = new URL('PVelmar.js', import.meta.url);
let factory = null;

// The program's script, loaded once for every instance of the page.
function loadFactory() {
  if (!factory) {
    factory = typeof PVelmarProgram === 'function' ? Promise.resolve(PVelmarProgram) : new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = programUrl.href;
      script.onload = () => resolve(PVelmarProgram);
      script.onerror = () => {
        factory = null;
        reject(new Error('could not load ' + script.src));
      };
      document.head.appendChild(script);
    });
  }
  return factory;
}

export async function open(host) {
  let failed = false;
  const module = {
    noInitialRun: true,
    stage: host.stage,
    hostKeepsFullScreen: !!host.hostKeepsFullScreen,
    keysStayHere: !!host.keysStayHere,
    pageRow: (header, line) => host.row(header, line),
    pageRefused: (why) => {
      failed = true;
      host.refused(why);
    },
    pageStopped: (why) => {
      failed = true;
      host.stopped(why);
    },
    onFormClosed: () => host.closed(),
  };
  if (host.quiet) {
    module.print = () => {};
    module.printErr = (text) => console.warn(text);
  }
  // The factory fills in the very object it is given, and resolves once the program is ready.
  await (await loadFactory())(module);
  const answer = JSON.parse(module.ccall('pvelmar_address', 'string', ['string', 'string', 'number', 'number'],
    [host.address || '', host.parameters || '', host.plugin ? 1 : 0, host.served ? 1 : 0]));
  return Object.assign(answer, {
    arguments: null,
    run({ measures = [], studyText = null, studyFile = null, studyName = null } = {}) {
      const args = measures.concat(['--address=' + (host.address || '')]);
      if (host.plugin) {
        args.push('--plugin', '--parameters=' + (host.parameters || ''));
        if (this.ask) args.push('--drawn-participant=' + host.drawn);
      }
      if (host.served) args.push('--served');
      if (studyText !== null) {
        module.FS.mkdirTree('/host');
        module.FS.writeFile('/host/study', studyText);
        if (studyFile !== null) args.push('--study-file=' + studyFile);
        if (studyName !== null) args.push('--study-name=' + studyName);
      }
      this.arguments = args;
      module.callMain(args);
      return !failed;
    },
    studyFinished: () => module._pvelmar_study_finished() === 1,
    end: () => {
      if (module.endPage) module.endPage();
    },
  });
}
