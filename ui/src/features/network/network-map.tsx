import { memo, useEffect, useMemo, useRef, type KeyboardEvent, type ReactElement } from "react";
import { groupedCount, plural } from "@/look/display";
import {
  cutText,
  deviceKind,
  drawnTextLength,
  halfSize,
  layoutNetworkMap,
  linkBetween,
  listedTextLength,
  mapDeviceLimit,
  mapHeight,
  mapWidth,
  packetCount,
  type DeviceEntry,
  type DeviceKind,
  type Link,
  type PlacedDevice,
} from "./layout";

const deviceGlyphs: Record<DeviceKind, ReactElement> = {
  desktop: (
    <>
      <rect x={-9} y={-8} width={18} height={12} rx={2} />
      <path d="M-4 9h8" />
      <path d="M0 4v5" />
    </>
  ),
  server: (
    <>
      <rect x={-9} y={-9} width={18} height={7} rx={2} />
      <rect x={-9} y={2} width={18} height={7} rx={2} />
      <path d="M-5.5 -5.5h.01" />
      <path d="M-5.5 5.5h.01" />
    </>
  ),
  laptop: (
    <>
      <path d="M-7 5 V-6 a2 2 0 0 1 2-2 h10 a2 2 0 0 1 2 2 V5" />
      <path d="M-10 8.5 -7 5 h14 l3 3.5 a0.8 0.8 0 0 1 -0.7 1.2 h-18.6 a0.8 0.8 0 0 1 -0.7 -1.2Z" />
    </>
  ),
  phone: (
    <>
      <rect x={-5} y={-9} width={10} height={18} rx={2} />
      <path d="M0 5.5h.01" />
    </>
  ),
};

const deviceNameHalo = {
  paintOrder: "stroke",
  stroke: "var(--background)",
  strokeWidth: 4,
  strokeLinejoin: "round",
} as const;

function statusLine(device: PlacedDevice): string {
  if (!device.node.online) return "offline";
  if (device.serving !== "") return device.serving;
  return device.node.thisDevice ? "this device" : "online";
}

const drawnName = (device: PlacedDevice) => cutText(device.node.hostname, drawnTextLength);
const drawnStatus = (device: PlacedDevice) => cutText(statusLine(device), drawnTextLength);

/** The name starts with what the device shows (its host name and its status line) and goes on
 *  with what the status line leaves unsaid. A host name cut for drawing is whole in the tooltip,
 *  which is also the device's description. */
export function accessibleName(device: PlacedDevice): string {
  const { node } = device;
  const shown = `${drawnName(device)}, ${drawnStatus(device)}`;
  if (!node.online) return shown;
  if (device.serving !== "") return `${shown}, online and serving`;
  return node.thisDevice ? `${shown}, online` : shown;
}

function DeviceNode({ device, onOpen }: { device: PlacedDevice; onOpen: (hostname: string) => void }) {
  const mine = device.node.thisDevice;
  const online = device.node.online;
  const half = halfSize(device);
  const size = half * 2;
  const open = () => onOpen(device.node.hostname);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      open();
    }
  };
  return (
    <g
      role="button"
      tabIndex={0}
      aria-label={accessibleName(device)}
      className="network-device outline-none [&:focus-visible>.network-device-square]:[stroke-opacity:1] [&:focus-visible>.network-device-square]:[stroke:var(--text)] [&:hover>.network-device-square]:[fill:var(--surface-raised)]"
      transform={`translate(${device.x} ${device.y})`}
      style={{ cursor: "pointer", opacity: online ? 1 : 0.5 }}
      onClick={open}
      onKeyDown={onKeyDown}
    >
      {device.node.hostname.length > drawnTextLength && <title>{cutText(device.node.hostname, listedTextLength)}</title>}
      <rect
        className="network-device-square"
        x={-half}
        y={-half}
        width={size}
        height={size}
        rx={14}
        fill="var(--background)"
        stroke={online ? "var(--violet)" : "var(--border)"}
        strokeOpacity={online ? (mine ? 0.9 : 0.6) : 1}
        strokeWidth={mine ? 2 : 1.4}
      />
      <g
        stroke={online ? "var(--violet)" : "var(--text-faint)"}
        strokeWidth={1.5}
        strokeLinecap="round"
        strokeLinejoin="round"
        fill="none"
      >
        {deviceGlyphs[deviceKind(device.node.hostname)]}
      </g>
      <circle
        cx={half - 4}
        cy={-half + 4}
        r={4}
        fill={online ? "var(--online)" : "var(--text-faint)"}
        stroke="var(--background)"
        strokeWidth={2}
      />
      <text
        y={half + 17}
        textAnchor="middle"
        dominantBaseline="middle"
        fontSize={13}
        fontWeight={500}
        fill={online ? "var(--text)" : "var(--text-faint)"}
        style={deviceNameHalo}
      >
        {drawnName(device)}
      </text>
      {/* Assistive technology reads the two lines as two words, not one. */}{" "}
      <text
        y={half + 32}
        textAnchor="middle"
        dominantBaseline="middle"
        fontSize={11}
        fill="var(--text-faint)"
        style={deviceNameHalo}
      >
        {drawnStatus(device)}
      </text>
    </g>
  );
}

interface Packet {
  link: number;
  outward: boolean;
  speed: number;
  travelled: number;
}

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  } catch {
    return false;
  }
}

/** Time between two moves of the packets. Every move makes WebKit draw and composite the window
 *  again, which costs a software renderer most of a core at display rate; ten moves a second keep
 *  the motion readable for a fraction of that. */
export const packetStepMs = 100;
/** Moves made after the user last did anything in the window (or the map opened, or the devices
 *  changed) before the packets come to rest: a window left alone on the map draws nothing. */
export const packetStepsBeforeRest = 300;
/** A stalled page moves the packets at most this far in time at once. */
const longestStep = 0.2;
const activity = ["pointermove", "pointerdown", "keydown", "wheel", "focus", "visibilitychange"] as const;

/**
 * Moves the packets along the links of the online devices, a step every `packetStepMs`, on the
 * frame after the step is due. Positions go straight into the packet elements, so the page never
 * re-renders for them; while the page is hidden no frame comes, and nothing moves. After
 * `packetStepsBeforeRest` steps without the user's activity the packets stay where they are until
 * the next activity.
 */
function startPackets(elements: (SVGGElement | null)[], links: Link[]): () => void {
  const packets: Packet[] = elements.map((_, n) => ({
    link: n % links.length,
    outward: n % 2 === 0,
    speed: 90 + (n % 3) * 30,
    travelled: (n * 37) % 100,
  }));
  const lengthOf = (link: Link) => Math.hypot(link.x2 - link.x1, link.y2 - link.y1);
  let previous: number | null = null;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let quietSteps = 0;
  let resting = false;
  const step = (now: number) => {
    const dt = previous === null ? 0 : Math.min(longestStep, (now - previous) / 1000);
    previous = now;
    if (document.visibilityState === "visible") {
      packets.forEach((packet, n) => {
        let link = links[packet.link]!;
        let length = lengthOf(link);
        packet.travelled += packet.speed * dt;
        if (packet.travelled >= length) {
          packet.link = Math.floor(Math.random() * links.length);
          packet.outward = Math.random() < 0.5;
          packet.travelled = 0;
          link = links[packet.link]!;
          length = lengthOf(link);
        }
        const p = Math.min(1, packet.travelled / Math.max(length, 1));
        const f = packet.outward ? p : 1 - p;
        const x = (link.x1 + (link.x2 - link.x1) * f).toFixed(2);
        const y = (link.y1 + (link.y2 - link.y1) * f).toFixed(2);
        elements[n]?.setAttribute("transform", `translate(${x} ${y})`);
      });
    }
    if (++quietSteps >= packetStepsBeforeRest) {
      resting = true;
      previous = null;
      return;
    }
    timer = setTimeout(() => (frame = requestAnimationFrame(step)), packetStepMs);
  };
  const wake = () => {
    quietSteps = 0;
    if (!resting) return;
    resting = false;
    frame = requestAnimationFrame(step);
  };
  for (const kind of activity) window.addEventListener(kind, wake, { passive: true, capture: true });
  frame = requestAnimationFrame(step);
  return () => {
    for (const kind of activity) window.removeEventListener(kind, wake, { capture: true });
    clearTimeout(timer);
    cancelAnimationFrame(frame);
  };
}

export const NetworkMap = memo(function NetworkMap({
  devices,
  onOpen,
}: {
  devices: DeviceEntry[];
  onOpen: (hostname: string) => void;
}) {
  const { placed, labels } = useMemo(() => layoutNetworkMap(devices.slice(0, mapDeviceLimit + 1)), [devices]);
  const undrawn = Math.max(0, devices.length - (mapDeviceLimit + 1));
  const centre = placed[0];
  const others = useMemo(() => placed.slice(1), [placed]);
  const links = useMemo(
    () => (centre ? others.map((device) => ({ device, link: linkBetween(centre, device) })) : []),
    [centre, others],
  );
  const onlineLinks = useMemo(
    () => links.flatMap(({ device, link }) => (device.node.online && link !== null ? [link] : [])),
    [links],
  );
  const packetElements = useRef<(SVGGElement | null)[]>([]);

  useEffect(() => {
    if (onlineLinks.length === 0 || prefersReducedMotion()) return;
    return startPackets(packetElements.current.slice(0, packetCount), onlineLinks);
  }, [onlineLinks]);

  return (
    <svg
      viewBox={`0 0 ${mapWidth} ${mapHeight}`}
      role="group"
      aria-label="Your devices as a network"
      className="no-select block h-full w-full"
      fill="none"
    >
      {labels.map((label) => (
        <text
          key={label.group}
          x={label.x}
          y={label.y}
          textAnchor={label.anchor}
          dominantBaseline="middle"
          fill="var(--text-faint)"
          fontWeight={500}
          fontSize={11}
          fontFamily="var(--mono)"
          letterSpacing="0.08em"
          style={{ textTransform: "uppercase" }}
        >
          {cutText(label.group, drawnTextLength)}
        </text>
      ))}
      {links.map(
        ({ device, link }) =>
          link && (
            <line
              key={`link-${device.node.hostname}`}
              x1={link.x1}
              y1={link.y1}
              x2={link.x2}
              y2={link.y2}
            stroke={device.node.online ? "var(--violet)" : "var(--border)"}
            strokeOpacity={device.node.online ? 0.45 : 0.9}
            strokeDasharray={device.node.online ? undefined : "3 5"}
              strokeWidth={1.2}
            />
          ),
      )}
      {onlineLinks.length > 0 &&
        Array.from({ length: packetCount }, (_, n) => (
          <g
            key={`packet-${n}`}
            data-testid="packet"
            ref={(element) => {
              packetElements.current[n] = element;
            }}
            transform="translate(-100 -100)"
          >
            <circle r={5} fill="var(--violet)" fillOpacity={0.22} />
            <circle r={1.8} fill="var(--violet)" />
          </g>
        ))}
      {placed.map((device) => (
        <DeviceNode key={device.node.hostname} device={device} onOpen={onOpen} />
      ))}
      {undrawn > 0 && (
        <text x={mapWidth / 2} y={mapHeight - 6} textAnchor="middle" fontSize={11} fill="var(--text-faint)">
          {`${groupedCount(undrawn)} more ${plural(undrawn, "device", "devices")} in the list`}
        </text>
      )}
    </svg>
  );
});
