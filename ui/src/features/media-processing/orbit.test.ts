import { describe, expect, it } from "vitest";
import { cameraPosition, dragOrbit, initialOrbit, orbitInput, wheelOrbit, type Orbit } from "./orbit";

describe("the viewer's orbit", () => {
  it.each([
    ["in", -100, 8],
    ["out", 100, 0.3],
  ])("zooms %s forty wheel steps and stops at %s", (_way, deltaY, limit) => {
    let orbit: Orbit = initialOrbit;
    const zooms: number[] = [];
    for (let i = 0; i < 40; i++) zooms.push((orbit = wheelOrbit(orbit, deltaY)).zoom);
    expect(zooms.every((z) => z >= 0.3 && z <= 8)).toBe(true);
    expect(orbit.zoom).toBeCloseTo(limit, 10);
    expect(wheelOrbit(orbit, 0).zoom).toBe(orbit.zoom);
  });

  it.each([
    ["up", 10_000, 1.45],
    ["down", -10_000, -1.45],
  ])("stops a drag far %s at the pitch limit", (_way, dy, pitch) => {
    const orbit = dragOrbit(initialOrbit, 25, dy);
    expect(orbit.pitch).toBe(pitch);
    expect(orbit.yaw).toBeCloseTo(0.6 - 0.2, 12);
  });

  it("stands the camera at the base distance over the zoom, looking from yaw and pitch", () => {
    const at = (orbit: Orbit, target: [number, number, number] = [0, 0, 0]) => cameraPosition(orbit, target);
    expect(at({ yaw: 0, pitch: 0, zoom: 1, baseDistance: 2 })).toEqual([0, 0, 2]);
    const [x, y, z] = at({ yaw: Math.PI / 2, pitch: 0, zoom: 2, baseDistance: 2 }, [1, 2, 3]);
    expect([x, y, z].map((v) => Number(v.toFixed(9)))).toEqual([2, 2, 3]);
    const above = at({ yaw: 0, pitch: 3, zoom: 1, baseDistance: 1 });
    expect(above[1]).toBeCloseTo(Math.sin(1.45), 12);
    const initial = at(initialOrbit);
    expect(Math.hypot(...initial)).toBeCloseTo(2.4, 12);
  });
});

describe("the viewer's input", () => {
  function pointer(type: string, extra: Record<string, number> = {}): Event {
    return Object.assign(new Event(type), { pointerId: 1, movementX: 0, movementY: 0, ...extra });
  }
  function canvasWithOrbit() {
    const canvas = new EventTarget() as HTMLElement;
    Object.assign(canvas, { setPointerCapture: () => {} });
    let orbit: Orbit = initialOrbit;
    const stop = orbitInput(canvas, (next) => (orbit = next(orbit)));
    return { canvas, stop, orbit: () => orbit };
  }

  it.each(["pointerup", "pointercancel", "lostpointercapture"])("ends a drag on %s, so later moves turn nothing", (end) => {
    const { canvas, orbit } = canvasWithOrbit();
    canvas.dispatchEvent(pointer("pointerdown"));
    canvas.dispatchEvent(pointer("pointermove", { movementX: 10 }));
    const turned = orbit();
    expect(turned.yaw).toBeCloseTo(initialOrbit.yaw - 0.08, 10);
    canvas.dispatchEvent(pointer(end));
    canvas.dispatchEvent(pointer("pointermove", { movementX: 50, movementY: 50 }));
    expect(orbit()).toEqual(turned);
  });

  it("leaves the canvas alone once removed", () => {
    const { canvas, stop, orbit } = canvasWithOrbit();
    stop();
    canvas.dispatchEvent(pointer("pointerdown"));
    canvas.dispatchEvent(pointer("pointermove", { movementX: 10 }));
    canvas.dispatchEvent(Object.assign(new Event("wheel", { cancelable: true }), { deltaY: 100 }));
    expect(orbit()).toEqual(initialOrbit);
  });
});
