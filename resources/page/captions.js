function subtitleTracks(vv, base) {
  const style = document.createElement("style");
  style.textContent = "::cue{color:#fff;background:rgba(0,0,0,.78)}";
  document.head.append(style);
  let shownFor = null;
  let cc = null;
  const clear = () => {
    vv.querySelectorAll("track").forEach((t) => t.remove());
    if (cc) cc.remove();
    cc = null;
  };
  const label = () => {
    const showing = [...vv.textTracks].find((t) => t.mode === "showing");
    if (cc) cc.textContent = "CC: " + (showing ? showing.label : "off");
  };
  vv.addEventListener("loadstart", () => {
    if (shownFor !== null && vv.src !== shownFor) {
      shownFor = null;
      clear();
    }
  });
  return (i, url) => {
    clear();
    shownFor = url;
    const entry = i === 0 ? base : base + "/" + i;
    fetch(entry + "/subtitles").then((answer) => answer.json()).then((files) => {
      if (shownFor !== url || !Array.isArray(files) || files.length === 0) return;
      files.forEach((file, n) => {
        const track = document.createElement("track");
        track.kind = "subtitles";
        track.src = entry + "/subtitles/" + n;
        track.label = file && typeof file.label === "string" ? file.label : String(n + 1);
        if (file && typeof file.language === "string") track.srclang = file.language;
        vv.append(track);
        track.track.mode = n === 0 ? "showing" : "hidden";
      });
      cc = document.createElement("button");
      cc.id = "cc";
      cc.onclick = () => {
        const tracks = [...vv.textTracks];
        const at = tracks.findIndex((t) => t.mode === "showing");
        tracks.forEach((t, k) => (t.mode = k === at + 1 ? "showing" : "hidden"));
        label();
      };
      document.getElementById("fs").after(cc);
      label();
    }).catch(() => {});
  };
}
