function playEntries(vv, base, view) {
  fetch(base + "/list").then((answer) => answer.json()).then((listed) => {
    if (!Array.isArray(listed) || listed.length === 0) return;
    let entries = listed;
    const srcname = document.getElementById("srcname");
    const entryUrl = (i) => new URL(i === 0 ? base : base + "/" + i, location.href).href;
    const MEDIA_ERRORS = { 1: "aborted", 2: "network error", 3: "cannot be decoded", 4: "cannot play here" };
    let current = 0;
    let direction = 1;
    let chosen = false;
    let items = [];
    let list = null;
    const name = (i) => (entries[i] && typeof entries[i].name === "string" ? entries[i].name : "");
    const named = (text) => {
      if (srcname) srcname.textContent = text;
      view.named(text);
      view.describe([text]);
    };
    const inList = (li) => {
      if (li.offsetTop < list.scrollTop) list.scrollTop = li.offsetTop;
      else if (li.offsetTop + li.offsetHeight > list.scrollTop + list.clientHeight) list.scrollTop = li.offsetTop + li.offsetHeight - list.clientHeight;
    };
    const markCurrent = (i) => {
      items.forEach((li, k) => {
        if (k === i) li.setAttribute("aria-current", "true");
        else li.removeAttribute("aria-current");
        li.firstChild.textContent = k === i ? "▶ " : "";
      });
      if (items[i]) inList(items[i]);
    };
    const show = (i) => {
      named(name(i));
      markCurrent(i);
    };
    const mark = (i, why) => {
      const li = items[i];
      if (!li) return;
      li.dataset.problem = why;
      li.title = why;
      li.classList.add("unplayable");
      li.querySelector(".why").textContent = " — " + why;
    };
    const giveUp = (i) => {
      if (i !== current) return;
      mark(i, MEDIA_ERRORS[vv.error && vv.error.code] || "cannot play here");
      if (!chosen && items.length) go(current + direction, direction);
    };
    const live = liveConversion(vv, base, view);
    const watch = watchMedia(vv, base, entryUrl, view, live, giveUp);
    const captions = subtitleTracks(vv, base, view);
    const sounds = audioChoice(vv, base, live);
    const places = resumePlaces(vv, base, view, captions, sounds);
    const open = (i) => places(i, entryUrl(i), Promise.all([captions(i, entryUrl(i)), sounds(i, entryUrl(i))]));
    const go = (i, towards, clicked) => {
      direction = towards;
      chosen = !!clicked;
      while (i >= 0 && i < entries.length && entries[i] && entries[i].problem) {
        mark(i, entries[i].problem);
        i += towards;
      }
      if (i < 0 || i >= entries.length) {
        vv.pause();
        return;
      }
      current = i;
      show(i);
      if (entrySource(vv) !== entryUrl(i)) vv.src = entryUrl(i);
      watch(i);
      open(i);
      vv.play().catch(() => {});
    };
    const ours = () => entrySource(vv) === entryUrl(current);
    show(0);
    watch(0);
    open(0);
    vv.addEventListener("loadstart", () => {
      if (ours() || !vv.src) return;
      const picked = document.getElementById("file");
      let text = vv.src;
      if (vv.src.startsWith("blob:")) text = picked && picked.files && picked.files[0] ? picked.files[0].name : "";
      else {
        try {
          text = decodeURIComponent(new URL(vv.src).pathname.split("/").pop()) || vv.src;
        } catch (error) {
          text = vv.src;
        }
      }
      named(text);
      markCurrent(-1);
    });
    const lengthText = (seconds) => {
      const whole = Math.round(seconds);
      const pad = (n) => String(n).padStart(2, "0");
      return whole >= 3600 ? Math.floor(whole / 3600) + ":" + pad(Math.floor(whole / 60) % 60) + ":" + pad(whole % 60) : Math.floor(whole / 60) + ":" + pad(whole % 60);
    };
    const lengths = async (from) => {
      for (let i = from; i < items.length && i < from + 200; i++) {
        if (entries[i] && entries[i].problem) continue;
        const info = await fetch(i === 0 ? base + "/tracks" : base + "/" + i + "/tracks").then((answer) => answer.json()).catch(() => null);
        if (info && typeof info.duration === "number" && info.duration > 0) {
          const length = document.createElement("span");
          length.className = "length";
          length.textContent = lengthText(info.duration);
          items[i].append(length);
        }
      }
    };
    const itemOf = (i) => {
      const li = document.createElement("li");
      const sign = document.createElement("span");
      sign.className = "mark";
      const text = document.createElement("span");
      text.className = "text";
      const title = document.createElement("span");
      title.className = "name";
      title.textContent = name(i);
      const why = document.createElement("span");
      why.className = "why";
      text.append(title, why);
      li.append(sign, text);
      li.onclick = () => go(i, 1, true);
      list.append(li);
      return li;
    };
    const addItems = (from) => {
      for (let i = from; i < entries.length; i++) {
        items.push(itemOf(i));
        if (entries[i] && entries[i].problem) mark(i, entries[i].problem);
      }
      lengths(from);
    };
    const showList = () => {
      vv.loop = false;
      list = document.createElement("ol");
      list.id = "playlist";
      list.setAttribute("aria-label", "Files");
      addItems(0);
      const main = document.querySelector("main");
      main.classList.add("withlist");
      main.append(list);
      const button = (id, kind, words) => {
        const made = document.createElement("button");
        made.id = id;
        made.className = "iconed";
        made.setAttribute("aria-label", words);
        const text = document.createElement("span");
        text.textContent = words;
        if (kind === "prev") made.append(iconOf(kind), text);
        else made.append(text, iconOf(kind));
        return made;
      };
      const prev = button("prev", "prev", "Prev");
      prev.onclick = () => go(current - 1, -1);
      const next = button("next", "next", "Next");
      next.onclick = () => go(current + 1, 1);
      document.getElementById("fs").after(prev, next);
      vv.addEventListener("ended", () => {
        if (ours()) go(current + 1, 1);
      });
      show(current);
    };
    let grewAt = -Infinity;
    vv.addEventListener("listgrew", () => {
      fetch(base + "/list", { cache: "no-store" }).then((answer) => answer.json()).then((fresh) => {
        if (!Array.isArray(fresh) || fresh.length <= entries.length) return;
        const first = entries.length;
        entries = fresh;
        if (list) addItems(first);
        else showList();
        const burst = Date.now() - grewAt < 2000;
        grewAt = Date.now();
        if (!burst) go(first, 1);
      }).catch(() => {});
    });
    const none = entries.every((entry) => entry && entry.problem);
    if (entries.length < 2 && !none) return;
    showList();
    if (entries[0] && entries[0].problem) go(0, 1);
  }).catch(() => {});
}
