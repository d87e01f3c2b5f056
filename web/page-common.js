// What every part of the page shares: its address, its language and how it says that it cannot
// start. What the address's keys mean for the trials is the program's (web/host.js).
export const params = new URLSearchParams(location.search);

// The page's own texts speak the page's language: Japanese, or English with lang=en.
export const english = params.get('lang') === 'en';
export const words = (ja, en) => (english ? en : ja);

export const byId = (id) => document.getElementById(id);

// Says why the page cannot start, in place of any trial; answers null, as the page's steps do
// once it has said so.
export function stop(problem) {
  byId('pvelmar-stop').textContent = problem;
  byId('pvelmar-stop').hidden = false;
  return null;
}
