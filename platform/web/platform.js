// The page's side of the class library: the form's client area, its canvas, the buttons and the
// label as page elements, text measured and drawn by the browser, and the events that reach the
// program. Positions and sizes come from the program in device pixels; the page places elements
// in CSS pixels, the device pixels divided by the device pixel ratio.
var WebPlatform = {
  root: null,
  canvas: null,
  context: null,
  controls: new Map(),   // id -> { element, tabOrder, fullScreenFirst }
  metrics: new Map(),    // CSS family list -> { ascent, descent } per pixel of size
  decoder: new TextDecoder('shift_jis'),
  heldKeys: null,        // keys typed while a click waits for full screen, in order
  deactivated: false,
  closed: false,

  ratio: function () { return window.devicePixelRatio || 1; },
  css: function (devicePixels) { return devicePixels / WebPlatform.ratio() + 'px'; },
  text: function (ptr, size) { return WebPlatform.decoder.decode(HEAPU8.subarray(ptr, ptr + size)); },

  init: function (title) {
    document.title = title;
    const stage = document.getElementById('pvelmar-stage') || document.body;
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

  create: function (id, label, tabOrder) {
    const element = document.createElement(label ? 'span' : 'button');
    element.className = label ? 'pvelmar-label' : 'pvelmar-button';
    if (!label) {
      element.type = 'button';
      element.tabIndex = 0;
      // A click gives the button the focus before its handler runs, in every browser.
      element.addEventListener('mousedown', () => element.focus({ preventScroll: true }));
      element.addEventListener('click', (event) => WebPlatform.clicked(id, event));
    }
    WebPlatform.root.appendChild(element);
    WebPlatform.controls.set(id, { element: element, tabOrder: tabOrder, fullScreenFirst: false });
  },

  place: function (id, left, top, width, height, visible, enabled) {
    const e = WebPlatform.controls.get(id).element;
    e.style.left = WebPlatform.css(left);
    e.style.top = WebPlatform.css(top);
    if (width >= 0) {
      e.style.width = WebPlatform.css(width);
      e.style.height = WebPlatform.css(height);
    }
    e.style.display = visible ? '' : 'none';
    if (e.tagName === 'BUTTON') e.disabled = !enabled;
  },

  setCaption: function (id, ptr, size) {
    WebPlatform.controls.get(id).element.textContent = WebPlatform.text(ptr, size);
  },

  setFont: function (id, namePtr, nameSize, height, color) {
    const e = WebPlatform.controls.get(id).element;
    const f = WebPlatform.font(namePtr, nameSize, height);
    e.style.fontFamily = f.family;
    e.style.fontSize = WebPlatform.css(f.size);
    e.style.lineHeight = WebPlatform.css(f.cell);
    if (color >= 0) e.style.color = WebPlatform.colour(color);
  },

  // A label's own size, in device pixels.
  naturalWidth: function (id) {
    return Math.ceil(WebPlatform.controls.get(id).element.getBoundingClientRect().width * WebPlatform.ratio());
  },
  naturalHeight: function (id) {
    return Math.ceil(WebPlatform.controls.get(id).element.getBoundingClientRect().height * WebPlatform.ratio());
  },

  colour: function (rgba) {
    return 'rgb(' + (rgba & 255) + ',' + ((rgba >>> 8) & 255) + ',' + ((rgba >>> 16) & 255) + ')';
  },

  // ---- Focus ----------------------------------------------------------------------------------

  focusForm: function () { WebPlatform.root.focus({ preventScroll: true }); },
  focusControl: function (id) { WebPlatform.controls.get(id).element.focus({ preventScroll: true }); },
  // The control holding the focus, -1 for the form itself, -2 for anything else.
  focused: function () {
    const active = document.activeElement;
    if (active === WebPlatform.root) return -1;
    let found = -2;
    WebPlatform.controls.forEach(function (c, id) { if (c.element === active) found = id; });
    return found;
  },

  tabStops: function () {
    const stops = [];
    WebPlatform.controls.forEach(function (c) {
      if (c.tabOrder >= 0 && c.element.style.display !== 'none' && !c.element.disabled) stops.push(c);
    });
    stops.sort((a, b) => a.tabOrder - b.tabOrder);
    return stops.map((c) => c.element);
  },

  // Tab moves among the form's own buttons, round and round, never out into the browser.
  tab: function (backwards) {
    const stops = WebPlatform.tabStops();
    if (!stops.length) return;
    const at = stops.indexOf(document.activeElement);
    let next;
    if (at < 0) next = backwards ? stops.length - 1 : 0;
    else next = (at + (backwards ? stops.length - 1 : 1)) % stops.length;
    stops[next].focus({ preventScroll: true });
  },

  // ---- Text -----------------------------------------------------------------------------------

  family: function (name) {
    const quoted = (f) => '"' + f.replace(/["\\]/g, '\\$&') + '"';
    const families = [];
    if (name) families.push(quoted(name));
    families.push('"MS PGothic"', 'IPAPGothic', '"Hiragino Kaku Gothic ProN"', '"Noto Sans CJK JP"', 'sans-serif');
    return families.join(', ');
  },

  // The face's ascent and descent per pixel of size, from the font itself.
  proportions: function (family) {
    let p = WebPlatform.metrics.get(family);
    if (!p) {
      const c = document.createElement('canvas').getContext('2d');
      c.font = '100px ' + family;
      const m = c.measureText('0');
      const ascent = m.fontBoundingBoxAscent || 88, descent = m.fontBoundingBoxDescent || 12;
      p = { ascent: ascent / 100, descent: descent / 100 };
      WebPlatform.metrics.set(family, p);
    }
    return p;
  },

  // A font of the class library as the page draws it: its family list, the pixel size of its
  // glyphs, its cell height and the cell's top to baseline, all in device pixels. A positive
  // height is the cell, a negative one the character height, 0 the default.
  font: function (namePtr, nameSize, height) {
    const family = WebPlatform.family(WebPlatform.text(namePtr, nameSize));
    const p = WebPlatform.proportions(family);
    const ratio = Math.max(0.5, p.ascent + p.descent);
    let size, cell, ascent;
    if (height > 0) {
      size = Math.max(1, Math.floor(height / ratio));
      if (Math.round((size + 1) * ratio) <= height) size += 1;
      cell = height;
      ascent = Math.round(height * p.ascent / ratio);
    } else {
      size = height < 0 ? -height : Math.round(12 * WebPlatform.ratio());
      cell = Math.round(size * ratio);
      ascent = Math.round(size * p.ascent);
    }
    return { family: family, size: size, cell: cell, ascent: ascent, css: size + 'px ' + family };
  },

  cellHeight: function (namePtr, nameSize, height) { return WebPlatform.font(namePtr, nameSize, height).cell; },
  ascent: function (namePtr, nameSize, height) { return WebPlatform.font(namePtr, nameSize, height).ascent; },

  measure: function (css, text) {
    const c = WebPlatform.measurer || (WebPlatform.measurer = document.createElement('canvas').getContext('2d'));
    c.font = css;
    return Math.round(c.measureText(text).width);
  },

  textWidth: function (namePtr, nameSize, height, textPtr, textSize) {
    return WebPlatform.measure(WebPlatform.font(namePtr, nameSize, height).css, WebPlatform.text(textPtr, textSize));
  },

  // Draws the text's cells into the program's pixels (so that they stay the one picture of the
  // client area), the cells in the brush colour, the glyphs in the font colour. Returns the
  // cells' width.
  textOut: function (namePtr, nameSize, height, colour, brush, textPtr, textSize, pixels, width, heightPx, x, y) {
    const f = WebPlatform.font(namePtr, nameSize, height);
    const text = WebPlatform.text(textPtr, textSize);
    const w = WebPlatform.measure(f.css, text), h = f.cell;
    if (w <= 0 || h <= 0) return w;
    const scratch = WebPlatform.scratch || (WebPlatform.scratch = document.createElement('canvas'));
    scratch.width = w;
    scratch.height = h;
    const c = scratch.getContext('2d', { willReadFrequently: true });
    c.fillStyle = WebPlatform.colour(brush);
    c.fillRect(0, 0, w, h);
    c.font = f.css;
    c.textBaseline = 'alphabetic';
    c.fillStyle = WebPlatform.colour(colour);
    c.fillText(text, 0, f.ascent);
    const cells = new Uint32Array(c.getImageData(0, 0, w, h).data.buffer);
    const heap = new Uint32Array(HEAPU8.buffer, pixels, width * heightPx);
    const left = Math.max(0, x), right = Math.min(width, x + w);
    for (let row = Math.max(0, y); row < Math.min(heightPx, y + h); ++row) {
      if (right <= left) break;
      heap.set(cells.subarray((row - y) * w + (left - x), (row - y) * w + (right - x)), row * width + left);
    }
    return w;
  },

  // ---- Events ---------------------------------------------------------------------------------

  // One typed character as the single code page 932 byte the form's key handler takes; a
  // character that needs two bytes does not arrive at all, as on the desktop.
  keyByte: function (key) {
    if (Array.from(key).length !== 1) return -1;
    const c = key.codePointAt(0);
    if (c < 0x80) return c;
    if (c >= 0xFF61 && c <= 0xFF9F) return c - 0xFF61 + 0xA1;
    return -1;
  },

  keyDown: function (event) {
    if (WebPlatform.closed) return;
    if (event.key === 'Tab' && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      if (!WebPlatform.heldKeys) WebPlatform.tab(event.shiftKey);
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (WebPlatform.heldKeys) {
      // Held back until the click that waits for full screen has been handled, as the desktop
      // holds input back while its window is maximised.
      if (WebPlatform.keyByte(event.key) >= 0) {
        event.preventDefault();
        WebPlatform.heldKeys.push(event.key);
      }
      return;
    }
    if (document.activeElement !== WebPlatform.root) return;
    const byte = WebPlatform.keyByte(event.key);
    if (byte < 0) return;
    event.preventDefault();
    Module._pvelmar_key(byte);
  },

  clicked: function (id, event) {
    if (WebPlatform.closed || WebPlatform.heldKeys) return;
    const c = WebPlatform.controls.get(id);
    if (c.fullScreenFirst && !document.fullscreenElement && document.fullscreenEnabled &&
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
          for (const key of keys)
            if (document.activeElement === WebPlatform.root && WebPlatform.keyByte(key) >= 0)
              Module._pvelmar_key(WebPlatform.keyByte(key));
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

  listen: function () {
    document.addEventListener('keydown', WebPlatform.keyDown, true);
    // The form is not focused by clicking, as on the desktop: a click on the figure keeps the
    // focus where it is.
    WebPlatform.root.addEventListener('mousedown', (event) => {
      if (event.target === WebPlatform.root || event.target === WebPlatform.canvas) event.preventDefault();
    });
    window.addEventListener('resize', () => { if (!WebPlatform.closed) Module._pvelmar_resized(); });
    // Coming back to the page from another window or tab gives the focus to the first button in
    // tab order, so that a key typed by whoever switched back cannot move the bar unseen.
    window.addEventListener('blur', () => { WebPlatform.deactivated = true; });
    window.addEventListener('focus', () => {
      if (!WebPlatform.deactivated || WebPlatform.closed) return;
      WebPlatform.deactivated = false;
      const stops = WebPlatform.tabStops();
      if (stops.length) stops[0].focus({ preventScroll: true });
    });
  },

  // ---- The window -----------------------------------------------------------------------------

  fullScreen: function () { return document.fullscreenElement ? 1 : 0; },
  leaveFullScreen: function () {
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
  },
  close: function () {
    WebPlatform.closed = true;
    WebPlatform.leaveFullScreen();
    WebPlatform.root.style.display = 'none';
    if (Module.onFormClosed) Module.onFormClosed();
  },

  errorBox: function (titlePtr, titleSize, textPtr, textSize) {
    const dialog = document.createElement('dialog');
    dialog.className = 'pvelmar-error';
    const title = document.createElement('div');
    title.className = 'pvelmar-error-title';
    title.textContent = WebPlatform.text(titlePtr, titleSize);
    const text = document.createElement('p');
    text.textContent = '\u26D4 ' + WebPlatform.text(textPtr, textSize);
    const ok = document.createElement('button');
    ok.textContent = 'OK';
    ok.addEventListener('click', () => { dialog.close(); dialog.remove(); });
    dialog.append(title, text, ok);
    document.body.appendChild(dialog);
    dialog.showModal();
    ok.focus();
  },
};
