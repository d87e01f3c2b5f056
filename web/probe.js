// The page's one hook for whoever drives it from outside (the browser tests, the screenshots,
// the benchmark): window.PVelmarProbe. Nothing else of the page is reachable from outside.
//
// Before the page's script runs, a driver may set window.PVelmarProbe = { sendTimeLimit: MS }: a
// receiver's answer is then waited for MS milliseconds instead of 15 s. The page then puts
// read-only questions in its place:
//   rows(), header()  the page's rows so far and their header line, as the program wrote them
//   measures()        what the calibration measured so far (cardWidthPx, pxPerMm, blindSpotPx,
//                     fixationX, dotX, distanceMm …)
//   passes()          how many passes over the unsent rows have ended
//   allSent()         whether every row of this page has reached its receiver
//   sending()         whether the page is sending rows, of any tab, or holds rows only it can send
//   unsentRows()      a promise of the rows waiting in the browser's storage, any tab's
//   started()         whether the program was started (its form shown or a value refused)
const given = window.PVelmarProbe || {};

export const sendTimeLimit = Number(given.sendTimeLimit) || 15000;

export function installProbe(questions) {
  window.PVelmarProbe = Object.freeze(Object.assign({}, questions));
}
