// A study file beside the page (study=FILE): fetched from the page's own site only, so that an
// address cannot make the page load someone else's. The program reads and checks it as the
// desktop reads and checks a study file, under the name the file's own name gives it.
import { words, stop } from './page-common.js';

// Resolves to { text, file }: the file's text and its name as its address gives it; null once
// the page has said why it cannot start.
export function fetchStudyFile(raw) {
  let url;
  try {
    url = new URL(raw, location.href);
  } catch (e) {
    url = null;
  }
  if (!url || url.origin !== location.origin) {
    return Promise.resolve(stop(words('実験計画ファイル（study=）はこのページと同じサイトになければなりません。試行を始められません。',
      'The study file (study=) must be on this page\'s own site; the trials cannot start.')));
  }
  // A name with a stray % is no escape: it stays as it is.
  let file = url.pathname.split('/').pop();
  try {
    file = decodeURIComponent(file);
  } catch (e) {
    // kept undecoded
  }
  return fetch(url.href, { cache: 'no-store' }).then((response) => {
    if (!response.ok) throw Object.assign(new Error('answered'), { status: response.status });
    return response.text();
  }).then((text) => ({ text: text, file: file }),
    (e) => stop(e.status
      ? words('実験計画ファイル ' + url.pathname + ' を読み込めませんでした（サーバーの応答: ' + e.status + '）。試行を始められません。',
        'The study file ' + url.pathname + ' could not be loaded (the server answered ' + e.status + '); the trials cannot start.')
      : words('実験計画ファイル ' + url.pathname + ' を読み込めませんでした（サーバーにつながりません）。試行を始められません。',
        'The study file ' + url.pathname + ' could not be loaded (the server cannot be reached); the trials cannot start.')));
}
