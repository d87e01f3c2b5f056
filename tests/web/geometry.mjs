// The figure's geometry worked out here on its own, from the rules in docs/sessions-and-studies.md, in exact integers:
// what the page's pixels are checked against.
function roundHalfEven(num, den) {
  let q = Math.floor(num / den);
  const r = num - q * den;
  if (2 * r > den || (2 * r === den && q % 2 !== 0)) q += 1;
  return q;
}

export function figure(W, H) {
  const centerX = Math.trunc(W / 2);
  return {
    centerX,
    topY: roundHalfEven(2 * H, 10),
    halfLength: roundHalfEven(centerX, 4),
    upperY: roundHalfEven(4 * H, 10),
    lowerY: roundHalfEven(7 * H, 10),
    bottomY: roundHalfEven(9 * H, 10),
    topOffset: roundHalfEven(2 * centerX, 20),
    bottomOffset: roundHalfEven(9 * centerX, 10),
    lineWidth: Math.trunc(H / 70),
    barWidth: Math.trunc(H / 30),
  };
}
