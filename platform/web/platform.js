// The page's side of the browser backend: what needs the page itself. The form's client area
// and its canvas, the buttons and the label as page elements, text measured and drawn by the
// browser, the focus, full screen, and the page's raw events handed to the program. Every rule
// (which characters reach the form, tab order, where the focus goes, the font's sizes, where
// controls stand) is the program's; positions and sizes come from it in device pixels, and the
// page places elements in CSS pixels, the device pixels divided by the device pixel ratio.
//
// Hosted by another page's script (the jsPsych plugin, which builds the program as a module so that
// each of its trials has an instance of its own), the instance is told so on its Module object:
// Module.stage is the element the form goes into, Module.hostKeepsFullScreen leaves full screen
// to the host, and Module.keysStayHere keeps every key the page gets while the form is open from
// the host's own listeners. Module.endPage() takes every listener away again.
var WebPlatform = {
  root: null,
  canvas: null,
  context: null,
  controls: new Map(),   // id -> { element, fullScreenFirst }
  heldKeys: null,        // keys typed while a click waits for full screen, in order
  closed: false,
  asking: null,          // the open question's <dialog>, while one is open

  ratio: function () { return window.devicePixelRatio || 1; },
  css: function (devicePixels) { return devicePixels / WebPlatform.ratio() + 'px'; },

  init: function (title) {
    document.title = title;
    const stage = Module.stage || document.getElementById('pvelmar-stage') || document.body;
    const root = document.createElement('div');
    root.id = 'pvelmar-form';
    root.tabIndex = -1;  // can hold the focus, but is no tab stop
    root.setAttribute('role', 'application');
    const canvas = document.createElement('canvas');
    canvas.id = 'pvelmar-canvas';
    root.appendChild(canvas);
    stage.appendChild(root);
    WebPlatform.root = root;
    WebPlatform.canvas = canvas;
    WebPlatform.context = canvas.getContext('2d', { alpha: false });
    WebPlatform.listen();
  },

  // ---- The client area and its pixels --------------------------------------------------------

  clientWidth: function () { return Math.round(WebPlatform.root.clientWidth * WebPlatform.ratio()); },
  clientHeight: function () { return Math.round(WebPlatform.root.clientHeight * WebPlatform.ratio()); },

  // The canvas's backing store has exactly the client area's device pixels.
  fit: function (width, height) {
    const c = WebPlatform.canvas;
    if (c.width !== width || c.height !== height) {
      c.width = width;
      c.height = height;
    }
    c.style.width = WebPlatform.css(width);
    c.style.height = WebPlatform.css(height);
  },

  show: function (pixels, width, height, x, y, w, h) {
    const data = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    WebPlatform.context.putImageData(new ImageData(data, width, height), 0, 0, x, y, w, h);
    if (Module.onPixelsShown) Module.onPixelsShown();
  },

  // ---- Controls -------------------------------------------------------------------------------

  create: function (id, label) {
    const element = document.createElement(label ? 'span' : 'button');
    element.className = label ? 'pvelmar-label' : 'pvelmar-button';
    element.style.display = 'none';
    if (!label) {
      element.type = 'button';
      element.tabIndex = 0;
      // A click gives the button the focus before its handler runs, in every browser.
      element.addEventListener('mousedown', () => element.focus({ preventScroll: true }));
      element.addEventListener('click', (event) => WebPlatform.clicked(id, event));
    }
    WebPlatform.root.appendChild(element);
    WebPlatform.controls.set(id, { element: element, fullScreenFirst: false });
  },

  place: function (id, left, top, width, height, visible, enabled) {
    const e = WebPlatform.controls.get(id).element;
    e.style.left = WebPlatform.css(left);
    e.style.top = WebPlatform.css(top);
    e.style.width = WebPlatform.css(width);
    e.style.height = WebPlatform.css(height);
    e.style.display = visible ? '' : 'none';
    if (e.tagName === 'BUTTON') e.disabled = !enabled;
  },

  setCaption: function (id, text) { WebPlatform.controls.get(id).element.textContent = text; },

  // Css: the glyphs' size in device pixels and the family list; cell: the line's height.
  setFont: function (id, css, cell, color) {
    const e = WebPlatform.controls.get(id).element;
    const space = css.indexOf(' ');
    e.style.fontFamily = css.slice(space + 1);
    e.style.fontSize = WebPlatform.css(parseFloat(css));
    e.style.lineHeight = WebPlatform.css(cell);
    // A button's caption keeps the browser's colours: grey when it is disabled.
    if (e.tagName !== 'BUTTON') e.style.color = WebPlatform.colour(color);
  },

  colour: function (rgba) {
    return 'rgb(' + (rgba & 255) + ',' + ((rgba >>> 8) & 255) + ',' + ((rgba >>> 16) & 255) + ')';
  },

  // ---- Focus: 0 is the form itself, -1 anything else ------------------------------------------

  focus: function (id) {
    const e = id === 0 ? WebPlatform.root : WebPlatform.controls.get(id).element;
    e.focus({ preventScroll: true });
  },
  focused: function () {
    const active = document.activeElement;
    if (active === WebPlatform.root) return 0;
    let found = -1;
    WebPlatform.controls.forEach(function (c, id) { if (c.element === active) found = id; });
    return found;
  },

  // ---- Text -----------------------------------------------------------------------------------

  // A face's ascent and descent per pixel of size, from the font itself.
  faceMetrics: function (families) {
    const c = WebPlatform.measurer || (WebPlatform.measurer = document.createElement('canvas').getContext('2d'));
    c.font = '100px ' + families;
    const m = c.measureText('0');
    return { ascent: (m.fontBoundingBoxAscent || 88) / 100, descent: (m.fontBoundingBoxDescent || 12) / 100 };
  },

  textWidth: function (css, text) {
    const c = WebPlatform.measurer || (WebPlatform.measurer = document.createElement('canvas').getContext('2d'));
    c.font = css;
    return Math.round(c.measureText(text).width);
  },

  // Draws the glyphs into the program's pixels (so that they stay the one picture of the client
  // area), over the cells the program has filled, in the area the program gives: the cells and
  // the margin around them that glyphs may reach into.
  drawText: function (css, colour, text, pixels, width, height, left, top, cellWidth, cellHeight, baseline, margin) {
    if (cellWidth <= 0 || cellHeight <= 0) return;
    const scratch = WebPlatform.scratch || (WebPlatform.scratch = document.createElement('canvas'));
    scratch.width = cellWidth;
    scratch.height = cellHeight;
    const c = scratch.getContext('2d', { willReadFrequently: true });
    const heap = new Uint32Array(HEAPU8.buffer, pixels, width * height);
    const cells = new Uint32Array(cellWidth * cellHeight);
    const l = Math.max(0, left), r = Math.min(width, left + cellWidth);
    const rows = [Math.max(0, top), Math.min(height, top + cellHeight)];
    if (r <= l) return;
    for (let row = rows[0]; row < rows[1]; ++row)
      cells.set(heap.subarray(row * width + l, row * width + r), (row - top) * cellWidth + (l - left));
    c.putImageData(new ImageData(new Uint8ClampedArray(cells.buffer), cellWidth, cellHeight), 0, 0);
    c.font = css;
    c.textBaseline = 'alphabetic';
    c.fillStyle = WebPlatform.colour(colour);
    c.fillText(text, margin, baseline);
    const drawn = new Uint32Array(c.getImageData(0, 0, cellWidth, cellHeight).data.buffer);
    for (let row = rows[0]; row < rows[1]; ++row)
      heap.set(drawn.subarray((row - top) * cellWidth + (l - left), (row - top) * cellWidth + (r - left)), row * width + l);
  },

  // ---- Events ---------------------------------------------------------------------------------

  // A key as the page reports it, to the program: its name (event.key), the text an input method
  // composed, the modifiers held. The program decides what it does; true when it took the key.
  sendKey: function (key) {
    const name = allocateUTF8(key.key);
    const text = allocateUTF8(key.text);
    const taken = Module._pvelmar_key(name, text, key.modifiers);
    _free(name);
    _free(text);
    return taken;
  },

  // The modifiers as the program numbers them (Platform::TModifier).
  rawKey: function (event) {
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0);
    return { key: event.key, text: '', modifiers: modifiers };
  },

  keyDown: function (event) {
    if (WebPlatform.closed) return;
    // An open question has every key: the browser's own dialog keys (Tab, Return, Space, Escape).
    if (WebPlatform.asking) {
      if (Module.keysStayHere) event.stopPropagation();
      return;
    }
    // The host's listeners sit below the document: they never see a key meant for the form.
    if (Module.keysStayHere) event.stopPropagation();
    if (WebPlatform.deliver(WebPlatform.rawKey(event))) event.preventDefault();
  },

  // Text an input method composed, with no key of its own.
  composed: function (event) {
    if (WebPlatform.closed || WebPlatform.asking || !event.data) return;
    WebPlatform.deliver({ key: '', text: event.data, modifiers: 0 });
  },

  // A key to the program now, or held back until the click that waits for full screen has been
  // handled, as the desktop holds input back while its window is maximised; true when the key
  // was taken or held.
  deliver: function (key) {
    if (!WebPlatform.heldKeys) return WebPlatform.sendKey(key);
    WebPlatform.heldKeys.push(key);
    return true;
  },

  // The program pressed a button for a key (Return, Space): as a click with the mouse would.
  press: function (id) { WebPlatform.controls.get(id).element.click(); },

  clicked: function (id, event) {
    if (WebPlatform.closed || WebPlatform.heldKeys || WebPlatform.asking) return;
    const c = WebPlatform.controls.get(id);
    if (c.fullScreenFirst && !Module.hostKeepsFullScreen && !document.fullscreenElement && document.fullscreenEnabled &&
        document.documentElement.requestFullscreen) {
      WebPlatform.heldKeys = [];
      const before = [innerWidth, innerHeight];
      let request;
      try {
        request = document.documentElement.requestFullscreen({ navigationUI: 'hide' });
      } catch (e) {
        request = Promise.reject(e);
      }
      // The handler runs once the browser has answered and the page has its new size, or at
      // the latest after a second: full screen refused leaves the page's whole viewport.
      const sized = new Promise((resolve) => {
        const done = () => { window.removeEventListener('resize', done); resolve(); };
        window.addEventListener('resize', done);
        setTimeout(done, 1000);
      });
      Promise.resolve(request)
        .then(() => (innerWidth === before[0] && innerHeight === before[1] ? Promise.race([sized, WebPlatform.frames(3)]) : null),
              () => null)
        .then(() => {
          const keys = WebPlatform.heldKeys;
          WebPlatform.heldKeys = null;
          Module._pvelmar_click(id);
          for (const key of keys) WebPlatform.sendKey(key);
        });
      return;
    }
    Module._pvelmar_click(id);
  },

  frames: function (n) {
    return new Promise((resolve) => {
      const step = () => (--n <= 0 ? resolve() : requestAnimationFrame(step));
      requestAnimationFrame(step);
    });
  },

  // Every listener on the document and the window, so that endPage can take them away.
  listeners: [],
  on: function (target, type, handler, capture) {
    target.addEventListener(type, handler, capture);
    WebPlatform.listeners.push([target, type, handler, capture]);
  },

  listen: function () {
    WebPlatform.on(document, 'keydown', WebPlatform.keyDown, true);
    const keepKey = (event) => { if (Module.keysStayHere && !WebPlatform.closed) event.stopPropagation(); };
    WebPlatform.on(document, 'keyup', keepKey, true);
    WebPlatform.on(document, 'keypress', keepKey, true);
    WebPlatform.on(document, 'compositionend', WebPlatform.composed, true);
    // The form is not focused by clicking, as on the desktop: a click on the figure keeps the
    // focus where it is.
    WebPlatform.root.addEventListener('mousedown', (event) => {
      if (event.target === WebPlatform.root || event.target === WebPlatform.canvas) event.preventDefault();
    });
    WebPlatform.on(window, 'resize', () => { if (!WebPlatform.closed) Module._pvelmar_resized(); });
    // Leaving the page for another window or tab and coming back: the program decides where the
    // focus goes.
    WebPlatform.on(window, 'blur', () => { if (!WebPlatform.closed) Module._pvelmar_deactivated(); });
    WebPlatform.on(window, 'focus', () => { if (!WebPlatform.closed) Module._pvelmar_activated(); });
  },

  // The host is done with the form: no event reaches the program any more.
  end: function () {
    WebPlatform.closed = true;
    // (No destructuring here: emscripten's JS optimiser does not read it.)
    WebPlatform.listeners.splice(0).forEach(function (l) { l[0].removeEventListener(l[1], l[2], l[3]); });
  },

  // ---- The window -----------------------------------------------------------------------------

  fullScreen: function () { return document.fullscreenElement ? 1 : 0; },
  leaveFullScreen: function () {
    if (Module.hostKeepsFullScreen) return;
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
  },
  // Over the canvas only: the buttons are elements of their own and keep the browser's pointer.
  setCursor: function (none) { WebPlatform.canvas.style.cursor = none ? 'none' : ''; },
  close: function () {
    WebPlatform.closed = true;
    WebPlatform.leaveFullScreen();
    WebPlatform.root.style.display = 'none';
    if (Module.onFormClosed) Module.onFormClosed();
  },

  // A modal question: the page's own <dialog>, its buttons in the program's order, the default
  // one focused (Return and Space choose it) and chosen by Escape too. The answer reaches the
  // program as an event of its own, after the handler that asked has returned. Kind 'error' is
  // the error box: a question with one answer that nobody waits for, shown over an open question
  // without closing it.
  ask: function (title, text, answers, defaultAnswer, kind) {
    const error = kind === 'error';
    const name = error ? 'pvelmar-error' : 'pvelmar-question';
    if (!error && WebPlatform.asking) { WebPlatform.asking.close(); WebPlatform.asking.remove(); }
    const dialog = document.createElement('dialog');
    dialog.className = name;
    const heading = document.createElement('div');
    heading.className = name + '-title';
    heading.textContent = title;
    const message = document.createElement('p');
    message.style.whiteSpace = 'pre-line';
    message.textContent = text;
    const row = document.createElement('div');
    row.style.display = 'flex';
    row.style.gap = '0.5em';
    row.style.justifyContent = 'flex-end';
    let answered = false;
    const answer = (index) => {
      if (answered) return;
      answered = true;
      dialog.close();
      dialog.remove();
      if (error) return;
      WebPlatform.asking = null;
      setTimeout(() => Module._pvelmar_answered(index), 0);
    };
    const buttons = answers.map((caption, index) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = caption;
      b.addEventListener('click', () => answer(index));
      row.appendChild(b);
      return b;
    });
    dialog.addEventListener('cancel', (event) => { event.preventDefault(); answer(defaultAnswer); });
    dialog.append(heading, message, row);
    document.body.appendChild(dialog);
    if (!error) WebPlatform.asking = dialog;
    dialog.showModal();
    buttons[defaultAnswer].focus();
  },

  errorBox: function (title, text) { WebPlatform.ask(title, '\u26D4 ' + text, ['OK'], 0, 'error'); },
};
Module.endPage = WebPlatform.end;
