// Asks for the participant (and session and language) in a short form before the prompt: the
// answer opens the page again with them in its address, so that they go through the program's
// checks as any address does. Problem says what was wrong with the address's, if anything.
import { params, byId } from './page-common.js';

export function askWho(problem) {
  const form = byId('pvelmar-who');
  form.hidden = false;
  if (problem) {
    byId('pvelmar-who-problem').textContent = problem;
    byId('pvelmar-who-problem').hidden = false;
  }
  form.participant.value = params.get('participant') || '';
  form.session.value = params.get('session') || '';
  form.elements.namedItem('lang').value = params.get('lang') === 'en' ? 'en' : 'ja';
  form.participant.focus();
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const next = new URLSearchParams(params);
    next.set('participant', form.participant.value);
    if (form.session.value === '') next.delete('session');
    else next.set('session', form.session.value);
    next.set('lang', form.elements.namedItem('lang').value);
    location.assign('?' + next.toString());
  });
}
