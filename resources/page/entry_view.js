function iconOf(kind) {
  const SHAPES = {
    prev: "<path d='M5 5h3v14H5zM20 5v14L9 12z'/>",
    next: "<path d='M16 5h3v14h-3zM4 5l11 7-11 7z'/>",
    muted: "<path d='M3 9h4l5-4v14l-5-4H3z'/><path d='M16 9l5 6M21 9l-5 6' fill='none' stroke='currentColor' stroke-width='2' stroke-linecap='round'/>",
  };
  const made = document.createElement("template");
  made.innerHTML = "<svg viewBox='0 0 24 24' aria-hidden='true'>" + SHAPES[kind] + "</svg>";
  return made.content.firstChild;
}
function entryView(vv) {
  const style = document.createElement("style");
  style.id = "mediaview";
  style.textContent = {%string media.css%};
  document.head.append(style);
  const stage = document.getElementById("stage");
  const label = stage.querySelector(".playing");
  const top = document.createElement("div");
  top.id = "stagetop";
  const row = document.createElement("div");
  row.id = "stagerow";
  if (label) row.append(label);
  top.append(row);
  stage.append(top);
  const sources = document.querySelector("#equnique ul");
  if (sources) sources.replaceChildren();
  const note = document.getElementById("note");
  if (note) note.textContent = "Keys: Space or K plays and pauses · J and L skip 10 s · Up and Down set the volume · M mutes · F full screen · 0 to 9 jump · < and > set the speed · N and P next and previous · C subtitles · Z and X shift them";
  vv.volume = Number(document.getElementById("vol").value);
  const SIGNS = { PLAYING: "▶", PAUSED: "❚❚", LOADING: "…", "CANNOT PLAY": "✕" };
  let name = "";
  let cannot = false;
  const word = () => (cannot || vv.error ? "CANNOT PLAY" : vv.paused ? "PAUSED" : vv.seeking || vv.readyState < 3 ? "LOADING" : "PLAYING");
  const update = () => {
    if (!label) return;
    const now = word();
    const text = SIGNS[now] + " " + now + (name ? " " + name : "");
    if (label.textContent !== text) label.textContent = text;
    label.title = name;
    label.classList.toggle("cannot", now === "CANNOT PLAY");
  };
  ["loadstart", "emptied", "play", "playing", "pause", "waiting", "seeking", "seeked", "canplay", "loadeddata", "ended", "error"].forEach((event) => vv.addEventListener(event, update));
  const inView = (box) => {
    const r = box.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight;
  };
  return {
    word: word,
    update: update,
    row: row,
    named: (text) => {
      name = text;
      cannot = false;
      update();
    },
    cannotPlay: () => {
      cannot = true;
      update();
    },
    canPlay: () => {
      cannot = false;
      update();
    },
    show: (box) => {
      box.classList.add("status");
      top.append(box);
      if (!inView(box)) stage.scrollIntoView({ block: "start" });
    },
    describe: (lines) => {
      if (!sources) return;
      sources.replaceChildren(...lines.map((text) => {
        const li = document.createElement("li");
        li.textContent = text;
        return li;
      }));
    },
  };
}
