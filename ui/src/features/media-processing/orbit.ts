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
