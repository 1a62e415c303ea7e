// The 3D viewer's camera: it orbits a target, turned by dragging and zoomed by
// the wheel, and the model is framed by where the camera stands.

export const pitchLimit = 1.45;
export const zoomLimits = { min: 0.3, max: 8 } as const;
const turnPerPixel = 0.008;

export interface Orbit {
  yaw: number;
  pitch: number;
  zoom: number;
  baseDistance: number;
}

export const initialOrbit: Orbit = { yaw: 0.6, pitch: 0.35, zoom: 1, baseDistance: 2.4 };

export function clampPitch(pitch: number): number {
  return Math.min(pitchLimit, Math.max(-pitchLimit, pitch));
}

export function dragOrbit(orbit: Orbit, dx: number, dy: number): Orbit {
  return { ...orbit, yaw: orbit.yaw - dx * turnPerPixel, pitch: clampPitch(orbit.pitch + dy * turnPerPixel) };
}

export function wheelOrbit(orbit: Orbit, deltaY: number): Orbit {
  const zoom = orbit.zoom * (1 - Math.sign(deltaY) * 0.1);
  return { ...orbit, zoom: Math.min(zoomLimits.max, Math.max(zoomLimits.min, zoom)) };
}

/** Where the camera stands for an orbit around `target`. */
export function cameraPosition(orbit: Orbit, target: readonly [number, number, number]): [number, number, number] {
  const pitch = clampPitch(orbit.pitch);
  const distance = orbit.baseDistance / orbit.zoom;
  return [
    target[0] + distance * Math.cos(pitch) * Math.sin(orbit.yaw),
    target[1] + distance * Math.sin(pitch),
    target[2] + distance * Math.cos(pitch) * Math.cos(orbit.yaw),
  ];
}

/**
 * The viewer's input on its canvas: a drag turns the orbit, the wheel zooms it. A drag ends when
 * the pointer is let go, and also when the system takes it away (a touch cancelled by a gesture,
 * a lost capture), so a later move never turns the model by itself. Answers the function that
 * removes the listeners.
 */
export function orbitInput(canvas: HTMLElement, change: (next: (orbit: Orbit) => Orbit) => void): () => void {
  let dragging = false;
  const onDown = (event: PointerEvent) => {
    dragging = true;
    try {
      canvas.setPointerCapture(event.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; its drag ends with its cancel.
    }
  };
  const onMove = (event: PointerEvent) => {
    if (dragging) change((orbit) => dragOrbit(orbit, event.movementX, event.movementY));
  };
  const onEnd = () => {
    dragging = false;
  };
  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    change((orbit) => wheelOrbit(orbit, event.deltaY));
  };
  const listeners: [string, EventListener, AddEventListenerOptions?][] = [
    ["pointerdown", onDown as EventListener],
    ["pointermove", onMove as EventListener],
    ["pointerup", onEnd],
    ["pointercancel", onEnd],
    ["lostpointercapture", onEnd],
    ["wheel", onWheel as EventListener, { passive: false }],
  ];
  for (const [type, listener, options] of listeners) canvas.addEventListener(type, listener, options);
  return () => {
    for (const [type, listener] of listeners) canvas.removeEventListener(type, listener);
  };
}
